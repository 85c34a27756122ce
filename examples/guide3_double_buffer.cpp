// Step 3 of the Mode X guide: a double-buffered loop. Each frame is drawn on
// the hidden page and then shown at once with x_page_flip, under a split-
// screen status bar.
#include "modex.h"
#include "pc.h"

#include <cstdio>

namespace {

constexpr int BAR_ROWS = 24;

struct Box {
    int x, y, dx, dy, size;
    uint16_t colour;
};

Box boxes[] = {{10, 10, 3, 2, 40, 12}, {150, 60, -2, 3, 24, 10}, {250, 120, 4, -1, 32, 14}};

// One frame of the picture, on the page at `page`, `rows` rows tall.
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
    // The split screen first, then the two pages behind it: each as tall as
    // the rows above the bar.
    const int rows = ScrnPhysicalHeight - BAR_ROWS;
    x_set_splitscreen(static_cast<int16_t>(rows));
    const int page_rows = x_set_doublebuffer(static_cast<int16_t>(rows));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 4);
    x_text_init();

    for (int frame = 0; !kbhit(); ++frame) {
        draw_frame(HiddenPageOffs, page_rows, frame);
        x_page_flip(0, 0); // waits for a retrace: about 70 frames a second
        x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "frame %4d, page %d shown", frame, VisiblePageIdx);
        move_boxes(page_rows);
    }
    getch();
    x_text_mode();
    return 0;
}
