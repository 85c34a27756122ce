// Video memory: four planes of 64 KiB and their latches. A cell holds the
// byte of every plane at one plane offset, plane p in bits 8p to 8p + 7, so
// that a latch load, a four-plane store and the scan-out of four pixels are
// each one 32-bit access.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Sequencer;
class GraphicsController;

class VideoMemory {
  public:
    static constexpr int plane_size = 0x10000;

    // CPU accesses through the A000h window, as the Sequencer and the
    // Graphics Controller route them.
    uint8_t read(uint16_t offset, const Sequencer& seq, const GraphicsController& gc);
    void write(uint16_t offset, uint8_t value, const Sequencer& seq, const GraphicsController& gc);

    uint32_t cell(uint16_t plane_offset) const { return cells_[plane_offset]; }
    const uint32_t* cells() const { return cells_.data(); }
    uint8_t plane_byte(int plane, uint16_t offset) const {
        return static_cast<uint8_t>(cells_[offset] >> (8 * (plane & 3)));
    }
    void set_plane_byte(int plane, uint16_t offset, uint8_t value);
    uint8_t latch(int plane) const { return static_cast<uint8_t>(latches_ >> (8 * (plane & 3))); }
    void fill(uint32_t cell_value);
    void clear_latches() { latches_ = 0; }

  private:
    std::array<uint32_t, plane_size> cells_{};
    uint32_t latches_ = 0;
};

} // namespace pc
