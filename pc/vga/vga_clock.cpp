/*
 * Works out where in the frame the display is and reports it as status bits and a count of
 * retraces. A virtual clock takes the position from steps_, which poll moves on by one; a real
 * clock takes it from the time since construction.
 */
#include "vga_clock.h"
#include <cmath>

namespace pc {

namespace {

// 25.175 MHz dot clock, 800 dots a line, 449 lines a frame: the 400-line timing.
constexpr double line_seconds = 800.0 / 25.175e6;
constexpr int frame_lines = 449;
// About 14.27 ms, or 70 frames a second.
constexpr double frame_seconds = line_seconds * frame_lines;
constexpr int active_lines = 400;
constexpr int retrace_first_line = 412;
constexpr int retrace_lines = 2;
constexpr double active_fraction_of_line = 640.0 / 800.0;

} // namespace

FrameClock::FrameClock(Clock kind) : kind_(kind), start_(std::chrono::steady_clock::now()) {}

double FrameClock::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

uint8_t FrameClock::poll() {
    // Read before stepping, so the first poll reports step 0.
    const uint8_t now = status();
    if (kind_ == Clock::Virtual)
        ++steps_;
    return now;
}

uint8_t FrameClock::status() const {
    if (kind_ == Clock::Virtual) {
        const uint64_t phase = steps_ % virtual_frame;
        if (phase < virtual_active)
            return (phase & 1) ? display_off : 0; // odd steps: horizontal blanking
        if (phase >= virtual_retrace_start && phase < virtual_retrace_end)
            return vertical_retrace | display_off;
        return display_off;
    }
    const double in_frame = std::fmod(seconds(), frame_seconds) / line_seconds;
    const int line = static_cast<int>(in_frame);
    uint8_t status = 0;
    if (line >= active_lines || in_frame - line >= active_fraction_of_line)
        status |= display_off;
    if (line >= retrace_first_line && line < retrace_first_line + retrace_lines)
        status |= vertical_retrace;
    return status;
}

uint64_t FrameClock::retraces() const {
    if (kind_ == Clock::Virtual) {
        // A retrace has begun once the step that shows it is the next to be read.
        if (steps_ < virtual_retrace_start)
            return 0;
        // The first retrace counts as soon as it starts: steps_ equal to virtual_retrace_start
        // gives 0 + 1.
        return (steps_ - virtual_retrace_start) / virtual_frame + 1;
    }
    const double first = retrace_first_line * line_seconds;
    const double t = seconds();
    if (t < first)
        return 0;
    return static_cast<uint64_t>((t - first) / frame_seconds) + 1;
}

} // namespace pc
