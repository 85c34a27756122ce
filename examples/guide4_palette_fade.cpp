// Step 4 of the Mode X guide: the double-buffered loop of step 3, faded in
// from black as it starts and out to black when a key stops it. The fade's
// helpers and the boxes are in guide_scene.h.
#include "guide_scene.h"
#include "modex.h"
#include "pc.h"

#include <cstdio>

using namespace guide;

constexpr int BAR_ROWS = 24;

int main() {
    if (x_set_mode(1, 320) == -1) {
        std::printf("mode 1 cannot be set\n");
        return 1;
    }
    // Keep the palette, then black it out before anything is drawn.
    keep_palette();
    show_palette_at(64);

    const int rows = ScrnPhysicalHeight - BAR_ROWS;
    x_set_splitscreen(i16(rows));
    const int page_rows = x_set_doublebuffer(i16(rows));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 4);
    x_text_init();

    // One step brighter a frame: fully in after 63 frames.
    int intensity = 64;
    for (int frame = 0; !kbhit(); ++frame) {
        draw_scene(HiddenPageOffs, page_rows, frame);
        x_page_flip(0, 0);
        if (intensity < 127)
            show_palette_at(++intensity);
        x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "frame %4d, intensity %3d", frame, intensity);
        move_scene(page_rows);
    }
    getch();

    // Out again, a step a retrace, and the palette back as it was.
    while (intensity > 64)
        show_palette_at(--intensity);
    restore_palette();
    x_text_mode();
    return 0;
}
