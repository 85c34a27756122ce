// Step 3 of the Mode X guide: a double-buffered loop. Each frame is drawn on
// the hidden page and then shown at once with x_page_flip, under a split-
// screen status bar. The boxes are in guide_scene.h.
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
    // The split screen first, then the two pages behind it: each as tall as
    // the rows above the bar.
    const int rows = ScrnPhysicalHeight - BAR_ROWS;
    x_set_splitscreen(i16(rows));
    const int page_rows = x_set_doublebuffer(i16(rows));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 4);
    x_text_init();

    for (int frame = 0; !kbhit(); ++frame) {
        draw_scene(HiddenPageOffs, page_rows, frame);
        x_page_flip(0, 0); // waits for a retrace: about 70 frames a second
        x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "frame %4d, page %d shown", frame, VisiblePageIdx);
        move_scene(page_rows);
    }
    getch();
    x_text_mode();
    return 0;
}
