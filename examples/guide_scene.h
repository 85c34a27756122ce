// The moving picture of the guide's steps 3 to 5, and the fade of steps 4
// and 5: helpers of those examples, kept apart so that each step shows only
// what it adds.
#pragma once

#include "modex.h"

#include <cstdint>

namespace guide {

inline int16_t i16(int v) {
    return static_cast<int16_t>(v);
}

// ---- Boxes bouncing over a grid of lines ------------------------------------------

struct Box {
    int x, y, dx, dy, size;
    uint16_t colour;
};

inline Box boxes[] = {{10, 10, 3, 2, 40, 12}, {150, 60, -2, 3, 24, 10}, {250, 120, 4, -1, 32, 14}};

// The whole picture of one frame, on the page at `page`, `rows` rows tall.
inline void draw_scene(uint16_t page, int rows, int frame) {
    const int width = ScrnPhysicalPixelWidth;
    x_rect_fill(0, 0, i16(width), i16(rows), page, 0);
    for (int x = frame % 16; x < width; x += 16)
        x_rect_fill(i16(x), 0, i16(x + 1), i16(rows), page, 8);
    for (const Box& b : boxes)
        x_rect_fill(i16(b.x), i16(b.y), i16(b.x + b.size), i16(b.y + b.size), page, b.colour);
}

// Each box one step on, turning back at the edges of the page.
inline void move_scene(int rows) {
    for (Box& b : boxes) {
        if (b.x + b.dx < 0 || b.x + b.dx + b.size > ScrnPhysicalPixelWidth)
            b.dx = -b.dx;
        if (b.y + b.dy < 0 || b.y + b.dy + b.size > rows)
            b.dy = -b.dy;
        b.x += b.dx;
        b.y += b.dy;
    }
}

// ---- The palette, faded ----------------------------------------------------------

// The palette as it was set, in two struc buffers: a struc buffer's count
// is one byte, so 256 colours take two of 128.
inline uint8_t LowerColours[2 + 128 * 3];
inline uint8_t UpperColours[2 + 128 * 3];

inline void keep_palette() {
    x_get_pal_struc(LowerColours, 128, 0);
    x_get_pal_struc(UpperColours, 128, 128);
}

// Intensity 127 shows the kept palette as it is, 64 and below all black.
inline void show_palette_at(int intensity) {
    x_put_contrast_pal_struc(LowerColours, static_cast<uint8_t>(intensity));
    x_put_contrast_pal_struc(UpperColours, static_cast<uint8_t>(intensity));
}

inline void restore_palette() {
    x_put_pal_struc(LowerColours);
    x_put_pal_struc(UpperColours);
}

} // namespace guide
