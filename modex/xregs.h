// The VGA ports and register indexes that the library's modules program, the
// waits on Input Status 1 and the address of a pixel in video memory. Private
// to the library.
#pragma once

#include "pc.h"
#include <cstdint>

namespace xregs {

constexpr uint16_t ATTR_ADDR = 0x3C0;
constexpr uint16_t ATTR_DATA_READ = 0x3C1;
constexpr uint16_t MISC_OUTPUT = 0x3C2;
constexpr uint16_t SC_INDEX = 0x3C4;
constexpr uint16_t SC_DATA = 0x3C5;
constexpr uint16_t DAC_READ_INDEX = 0x3C7;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t GC_INDEX = 0x3CE;
constexpr uint16_t GC_DATA = 0x3CF;
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;

// Input Status 1 bits.
constexpr uint8_t BLANK_BIT = 0x01;
constexpr uint8_t VSYNC_BIT = 0x08;

// Sequencer and Graphics Controller indexes.
constexpr uint8_t MAP_MASK = 0x02;
constexpr uint8_t BIT_MASK = 0x08;
constexpr uint8_t ALL_PLANES = 0x0F;

// Reads Input Status 1 until `bit` is set, or until it is clear.
inline void wait_status_set(uint8_t bit) {
    while (!(inp(INPUT_STATUS_1) & bit)) {
    }
}
inline void wait_status_clear(uint8_t bit) {
    while (inp(INPUT_STATUS_1) & bit) {
    }
}

// Waits for the end of a retrace in progress, then for the next to begin.
inline void wait_retrace_start() {
    wait_status_clear(VSYNC_BIT);
    wait_status_set(VSYNC_BIT);
}

// Offset of pixel (x, y) of an image at `base` with `row_bytes` bytes a row:
// base + y * row_bytes + x div 4 in 16-bit unsigned arithmetic, wrapping at
// the end of the window as the processor's address arithmetic does.
inline uint16_t video_offset(uint16_t base, int16_t x, int16_t y, uint16_t row_bytes) {
    const uint16_t row_start = static_cast<uint16_t>(static_cast<uint16_t>(y) * row_bytes);
    return static_cast<uint16_t>(base + row_start + (static_cast<uint16_t>(x) >> 2));
}

} // namespace xregs
