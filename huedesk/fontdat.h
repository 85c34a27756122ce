// The utility's own small proportional font, in the user-font layout the text
// routines take: a 4-byte header (first code, unused, height, width 0 =
// proportional), then per character code 8 row bytes (bit 0 = leftmost pixel)
// and the advance width.
#pragma once

#include <array>
#include <cstdint>

namespace huedesk {

constexpr uint8_t FONT_FIRST_CHAR = 30;
constexpr uint8_t FONT_HEIGHT = 8;
constexpr uint16_t FONT_GLYPHS = 97; // codes 30 to 126
constexpr uint16_t FONT_GLYPH_BYTES = FONT_HEIGHT + 1;
constexpr uint16_t FONTDAT_BYTES = 4 + FONT_GLYPHS * FONT_GLYPH_BYTES; // 877

extern const std::array<uint8_t, FONTDAT_BYTES> fontdat;

} // namespace huedesk
