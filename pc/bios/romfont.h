// The character generator fonts the video BIOS hands out: 256 glyphs each,
// one byte a row, bit 7 the leftmost pixel.
#pragma once

#include <cstdint>

namespace pc {

extern const uint8_t rom_font_8x8[256 * 8];
extern const uint8_t rom_font_8x14[256 * 14];

} // namespace pc
