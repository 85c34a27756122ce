// Step 4 of the Mode X guide: the double-buffered loop of step 3, faded in
// from black as it starts and out to black when a key stops it.
#include "modex.h"
#include "pc.h"

#include <cstdio>

namespace {

constexpr int BAR_ROWS = 24;

// The palette as it was set, in two struc buffers: a struc buffer's count
// is one byte, so 256 colours take two of 128.
uint8_t LowerColours[2 + 128 * 3];
uint8_t UpperColours[2 + 128 * 3];

// Intensity 127 shows the palette as it is, 64 and below all black.
void show_palette_at(int intensity) {
    x_put_contrast_pal_struc(LowerColours, static_cast<uint8_t>(intensity));
    x_put_contrast_pal_struc(UpperColours, static_cast<uint8_t>(intensity));
}

struct Box {
    int x, y, dx, dy, size;
    uint16_t colour;
};

Box boxes[] = {{10, 10, 3, 2, 40, 12}, {150, 60, -2, 3, 24, 10}, {250, 120, 4, -1, 32, 14}};

void draw_frame(uint16_t page, int rows, int frame) {
    const int16_t width = static_cast<int16_t>(ScrnPhysicalPixelWidth);
    x_rect_fill(0, 0, width, static_cast<int16_t>(rows), page, 0);
    for (int x = frame % 16; x < width; x += 16)
        x_rect_fill(static_cast<int16_t>(x), 0, static_cast<int16_t>(x + 1),
                    static_cast<int16_t>(rows), page, 8);
    for (const Box& b : boxes)
        x_rect_fill(static_cast<int16_t>(b.x), static_cast<int16_t>(b.y),
                    static_cast<int16_t>(b.x + b.size), static_cast<int16_t>(b.y + b.size), page,
                    b.colour);
}

void move_boxes(int rows) {
    for (Box& b : boxes) {
        if (b.x + b.dx < 0 || b.x + b.dx + b.size > ScrnPhysicalPixelWidth)
            b.dx = -b.dx;
        if (b.y + b.dy < 0 || b.y + b.dy + b.size > rows)
            b.dy = -b.dy;
        b.x += b.dx;
        b.y += b.dy;
    }
}

} // namespace

int main() {
    if (x_set_mode(1, 320) == -1) {
        std::printf("mode 1 cannot be set\n");
        return 1;
    }
    // Keep the palette, then black it out before anything is drawn.
    x_get_pal_struc(LowerColours, 128, 0);
    x_get_pal_struc(UpperColours, 128, 128);
    show_palette_at(64);

    const int rows = ScrnPhysicalHeight - BAR_ROWS;
    x_set_splitscreen(static_cast<int16_t>(rows));
    const int page_rows = x_set_doublebuffer(static_cast<int16_t>(rows));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 4);
    x_text_init();

    // One step brighter a frame: fully in after 63 frames.
    int intensity = 64;
    for (int frame = 0; !kbhit(); ++frame) {
        draw_frame(HiddenPageOffs, page_rows, frame);
        x_page_flip(0, 0);
        if (intensity < 127)
            show_palette_at(++intensity);
        x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "frame %4d, intensity %3d", frame, intensity);
        move_boxes(page_rows);
    }
    getch();

    // Out again, a step a retrace, and the palette back as it was.
    while (intensity > 64)
        show_palette_at(--intensity);
    x_put_pal_struc(LowerColours);
    x_put_pal_struc(UpperColours);
    x_text_mode();
    return 0;
}
