// One glyph row of a ROM font written as text: '#' a set pixel, '.' a clear
// one, leftmost pixel first. Evaluated by the compiler, so a row of the wrong
// length or with another character does not build.
#pragma once

#include <cstdint>

namespace pc {

consteval uint8_t row(const char (&text)[9]) {
    uint8_t bits = 0;
    for (int column = 0; column < 8; ++column) {
        if (text[column] == '#') {
            bits = static_cast<uint8_t>(bits | (0x80 >> column));
        } else if (text[column] != '.') {
            throw "a glyph row holds only '#' and '.'";
        }
    }
    if (text[8] != '\0') {
        throw "a glyph row is eight pixels";
    }
    return bits;
}

} // namespace pc
