// Step 5 of the Mode X guide: the faded, double-buffered loop of step 4
// with the library's mouse cursor. A box follows the mouse on every frame,
// and a left click leaves a mark where it was.
#include "modex.h"
#include "pc.h"

#include <cstdio>

namespace {

constexpr int BAR_ROWS = 24;
constexpr int MARKS = 16;

uint8_t LowerColours[2 + 128 * 3];
uint8_t UpperColours[2 + 128 * 3];

void show_palette_at(int intensity) {
    x_put_contrast_pal_struc(LowerColours, static_cast<uint8_t>(intensity));
    x_put_contrast_pal_struc(UpperColours, static_cast<uint8_t>(intensity));
}

struct Mark {
    int x, y;
};

Mark marks[MARKS];
int mark_count = 0;

int16_t i16(int v) {
    return static_cast<int16_t>(v);
}

void draw_frame(uint16_t page, int rows, int frame) {
    const int width = ScrnPhysicalPixelWidth;
    x_rect_fill(0, 0, i16(width), i16(rows), page, 0);
    for (int x = frame % 16; x < width; x += 16)
        x_rect_fill(i16(x), 0, i16(x + 1), i16(rows), page, 8);
    for (int i = 0; i < mark_count; ++i)
        x_rect_fill(i16(marks[i].x - 3), i16(marks[i].y - 3), i16(marks[i].x + 4),
                    i16(marks[i].y + 4), page, 14);
    // A box that trails the cursor, kept inside the page.
    int x = MouseX + 6, y = MouseY + 6;
    if (x > width - 20)
        x = width - 20;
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
    x_get_pal_struc(LowerColours, 128, 0);
    x_get_pal_struc(UpperColours, 128, 128);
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
        draw_frame(HiddenPageOffs, page_rows, frame);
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
    }
    getch();

    x_mouse_remove();
    while (intensity > 64)
        show_palette_at(--intensity);
    x_put_pal_struc(LowerColours);
    x_put_pal_struc(UpperColours);
    x_text_mode();
    return 0;
}
