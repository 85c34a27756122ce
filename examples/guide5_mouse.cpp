// Step 5 of the Mode X guide: the faded, double-buffered loop of step 4
// with the library's mouse cursor. A box trails the cursor on every frame,
// and a left click leaves a mark where it was. The boxes and the fade are
// in guide_scene.h.
#include "guide_scene.h"
#include "modex.h"
#include "pc.h"

#include <cstdio>

using namespace guide;

namespace {

constexpr int BAR_ROWS = 24;
constexpr int MARKS = 16;

struct Mark {
    int x, y;
};

Mark marks[MARKS];
int mark_count = 0;

// The clicks' marks, and a box that trails the cursor, kept inside the page.
void draw_mouse_things(uint16_t page, int rows) {
    for (int i = 0; i < mark_count; ++i)
        x_rect_fill(i16(marks[i].x - 3), i16(marks[i].y - 3), i16(marks[i].x + 4),
                    i16(marks[i].y + 4), page, 15);
    int x = MouseX + 6, y = MouseY + 6;
    if (x > ScrnPhysicalPixelWidth - 20)
        x = ScrnPhysicalPixelWidth - 20;
    if (y > rows - 20)
        y = rows - 20;
    x_rect_fill(i16(x), i16(y), i16(x + 20), i16(y + 20), page, 9);
}

} // namespace

int main() {
    if (x_set_mode(1, 320) == -1) {
        std::printf("mode 1 cannot be set\n");
        return 1;
    }
    keep_palette();
    show_palette_at(64);

    const int rows = ScrnPhysicalHeight - BAR_ROWS;
    x_set_splitscreen(i16(rows));
    const int page_rows = x_set_doublebuffer(i16(rows));
    x_rect_fill(0, 0, ScrnPhysicalPixelWidth, BAR_ROWS, SplitScrnOffs, 4);
    x_text_init();

    // After the pages: the cursor's save area comes from NonVisual_Offs.
    // Without a mouse driver the program goes on with the keyboard alone.
    const bool mouse = x_mouse_init() == 1;
    x_show_mouse();

    int intensity = 64;
    bool was_down = false;
    for (int frame = 0; !kbhit(); ++frame) {
        // The handler must not draw while we do: it reprograms the plane
        // mask that the drawing routines rely on.
        MouseFrozen = 1;
        const bool down = (MouseButtonStatus & 1) != 0;
        if (down && !was_down && mark_count < MARKS)
            marks[mark_count++] = {MouseX, MouseY};
        was_down = down;
        draw_scene(HiddenPageOffs, page_rows, frame);
        draw_mouse_things(HiddenPageOffs, page_rows);
        x_page_flip(0, 0);
        if (intensity < 127)
            show_palette_at(++intensity);
        if (mouse)
            x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "mouse %3d,%3d  buttons %d  marks %d", MouseX,
                       MouseY, MouseButtonStatus, mark_count);
        else
            x_bgprintf(8, 8, SplitScrnOffs, 15, 4, "no mouse: any key ends");
        MouseFrozen = 0;
        // The cursor is still on the page just hidden: bring it over.
        x_update_mouse();
        move_scene(page_rows);
    }
    getch();

    x_mouse_remove();
    while (intensity > 64)
        show_palette_at(--intensity);
    restore_palette();
    x_text_mode();
    return 0;
}
