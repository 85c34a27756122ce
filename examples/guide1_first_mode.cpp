// Step 1 of the Mode X guide: a mode, a few colours, rectangles and text,
// shown until a key is pressed.
#include "modex.h"
#include "pc.h"

#include <cstdio>

int main() {
    // The result is the logical width set (here 320), or -1 for a mode
    // number the library does not know.
    if (x_set_mode(1, 320) == -1) {
        std::printf("mode 1 cannot be set\n");
        return 1;
    }
    // Mode 1 is 320 x 240. Colours 0-255 start as the VGA's default palette;
    // colour 1 becomes a dark blue background.
    x_set_rgb(1, 0, 0, 24);
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, ScrnPhysicalHeight, Page0_Offs, 1);

    // Rectangles are half-open: columns 20-59 and rows 40-79, 40 x 40 pixels.
    x_rect_fill(20, 40, 60, 80, Page0_Offs, 12);
    // Two that touch without overlapping: one ends where the next begins.
    x_rect_fill(70, 40, 110, 80, Page0_Offs, 10);
    x_rect_fill(110, 40, 150, 80, Page0_Offs, 14);
    // The default palette's 256 colours, 16 a row, 8 x 6 pixels each.
    for (int colour = 0; colour < 256; ++colour) {
        const int16_t x = static_cast<int16_t>(176 + colour % 16 * 8);
        const int16_t y = static_cast<int16_t>(40 + colour / 16 * 6);
        x_rect_fill(x, y, static_cast<int16_t>(x + 8), static_cast<int16_t>(y + 6), Page0_Offs,
                    static_cast<uint16_t>(colour));
    }

    // Text: the adapter's fonts are 0 (8 x 8) and 1 (8 x 14).
    x_text_init();
    x_set_font(1);
    x_printf(20, 10, Page0_Offs, 15, "Mode %d: %d x %d", CurrXMode, ScrnPhysicalPixelWidth,
             ScrnPhysicalHeight);
    x_set_font(0);
    x_printf(20, 150, Page0_Offs, 7, "Each byte of video memory holds");
    x_printf(20, 160, Page0_Offs, 7, "four pixels, one in each plane.");
    x_bgprintf(20, 180, Page0_Offs, 0, 11, " Press a key ");

    getch();
    x_text_mode();
    return 0;
}
