// The frame clock behind Input Status 1. The virtual clock moves one step per
// read of the status port, so busy-waits on the retrace bit end after a few
// reads and every run replays alike; the real clock follows the host's time
// at the 70 Hz of the 400-line modes.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

// Which clock drives the frame: Virtual moves with the reads of the status
// port, Real follows the host's time.
enum class Clock { Virtual, Real };

class FrameClock {
  public:
    static constexpr uint8_t display_off = 0x01;      // Input Status 1 bit 0
    static constexpr uint8_t vertical_retrace = 0x08; // bit 3

    explicit FrameClock(Clock kind);

    // Returns bits 3 and 0 of Input Status 1, then moves the virtual clock on.
    uint8_t poll();
    // Returns the same bits without moving the clock.
    uint8_t status() const;
    // Counts the vertical retraces begun since the clock started.
    uint64_t retraces() const;

    // How a virtual frame is laid out, in reads of the status port.
    static constexpr uint64_t virtual_frame = 16;
    static constexpr uint64_t virtual_active = 12; // display lines, horizontal blanks between
    static constexpr uint64_t virtual_retrace_start = 13;
    static constexpr uint64_t virtual_retrace_end = 15;

  private:
    double seconds() const;

    Clock kind_;
    uint64_t steps_ = 0;
    std::chrono::steady_clock::time_point start_;
};

} // namespace pc
