// Step 2 of the Mode X guide: a logical screen twice as wide as the visible
// one, panned to the pixel under a split-screen status bar that stays put.
#include "modex.h"
#include "pc.h"

#include <cstdio>

namespace {

constexpr int BAR_ROWS = 24;

// A landscape of numbered tiles over the whole logical screen of page 0.
void draw_landscape() {
    x_set_font(0);
    for (int y = 0; y < ScrnLogicalHeight; y += 40) {
        for (int x = 0; x < ScrnLogicalPixelWidth; x += 40) {
            const uint16_t colour = static_cast<uint16_t>(32 + (x / 40 + y / 40) % 24);
            const int bottom = y + 40 < ScrnLogicalHeight ? y + 40 : ScrnLogicalHeight;
            x_rect_fill(static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(x + 40), static_cast<int16_t>(bottom), Page0_Offs,
                        colour);
            x_printf(static_cast<int16_t>(x + 4), static_cast<int16_t>(y + 4), Page0_Offs, 15,
                     "%d,%d", x / 40, y / 40);
        }
    }
}

} // namespace

int main() {
    // Asked for 640, got 640: rows of 160 bytes, 409 rows of them.
    if (x_set_mode(1, 640) == -1) {
        std::printf("mode 1 cannot be set\n");
        return 1;
    }
    // The bottom 24 rows show video memory from offset 0 (SplitScrnOffs);
    // page 0 moves behind that area, to Page0_Offs.
    x_set_splitscreen(static_cast<int16_t>(ScrnPhysicalHeight - BAR_ROWS));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 1);
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, 1, SplitScrnOffs, 15);
    x_text_init();
    draw_landscape();

    // Pan one pixel right and down a frame, bouncing at MaxScrollX and
    // MaxScrollY; each x_set_start_addr waits for a retrace.
    int x = 0, y = 0, dx = 1, dy = 1;
    while (!kbhit()) {
        x_set_start_addr(static_cast<int16_t>(x), static_cast<int16_t>(y));
        x_bgprintf(8, 8, SplitScrnOffs, 15, 1, "start %3d,%3d of %d,%d", x, y, MaxScrollX,
                   MaxScrollY);
        if (x + dx < 0 || x + dx > MaxScrollX)
            dx = -dx;
        if (y + dy < 0 || y + dy > MaxScrollY)
            dy = -dy;
        x += dx;
        y += dy;
    }
    getch();
    x_text_mode();
    return 0;
}
