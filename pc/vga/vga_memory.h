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

    // Takes over how CPU accesses are routed; called after every change of
    // the Sequencer, the Graphics Controller or the RAM enable bit.
    void route(const Sequencer& seq, const GraphicsController& gc, bool ram_enabled);

    // CPU accesses through the A000h window.
    uint8_t read(uint16_t offset) {
        if (plain_read_) {
            latches_ = cells_[offset & align_];
            return static_cast<uint8_t>(latches_ >> (chain4_ ? 8 * (offset & 3) : read_shift_));
        }
        return read_routed(offset);
    }
    void write(uint16_t offset, uint8_t value) {
        if (plain_write_) {
            // Write mode 0 storing the byte itself: no rotation, set/reset,
            // function or Bit Mask. Chain-4 narrows the planes to one.
            const uint32_t lane = chain4_ ? 0xFFu << (8 * (offset & 3)) : 0xFFFFFFFFu;
            const uint32_t keep = keep_ | ~lane;
            uint32_t& cell = cells_[offset & align_];
            cell = (cell & keep) | (value * 0x01010101u & ~keep);
            return;
        }
        if (latch_write_) { // Bit Mask 00h or write mode 1: the latches, whatever the data
            cells_[offset] = (cells_[offset] & keep_) | (latches_ & ~keep_);
            return;
        }
        write_routed(offset, value);
    }

    // Runs of the accesses above, the routing looked at once.
    void fill(uint16_t offset, uint8_t value, uint16_t count);
    void copy(uint16_t to, uint16_t from, uint16_t count);

    const uint32_t* cells() const { return cells_.data(); }
    uint8_t plane_byte(int plane, uint16_t offset) const {
        return static_cast<uint8_t>(cells_[offset] >> (8 * (plane & 3)));
    }
    void set_plane_byte(int plane, uint16_t offset, uint8_t value);
    uint8_t latch(int plane) const { return static_cast<uint8_t>(latches_ >> (8 * (plane & 3))); }

  private:
    enum class Window : uint8_t { Off, Planar, Chain4, OddEven };

    uint8_t read_routed(uint16_t offset);
    void write_routed(uint16_t offset, uint8_t value);

    std::array<uint32_t, plane_size> cells_{};
    uint32_t latches_ = 0;

    // Routing, from the registers.
    Window write_window_ = Window::Off;
    Window read_window_ = Window::Off;
    bool plain_read_ = false;
    bool plain_write_ = false;
    bool latch_write_ = false;
    bool chain4_ = false;
    uint16_t align_ = 0xFFFF; // plane offset of a window offset
    int read_shift_ = 0;      // 8 x Read Map Select
    bool colour_compare_ = false;
    uint32_t compare_ = 0, care_ = 0;
    uint8_t map_mask_ = 0;
    uint32_t keep_ = 0xFFFFFFFFu; // cell bits outside the Map Mask
    int write_mode_ = 0;
    int rotate_ = 0;
    int function_ = 0;
    uint32_t set_reset_ = 0, enable_set_reset_ = 0;
    uint8_t bit_mask_ = 0xFF;
};

} // namespace pc
