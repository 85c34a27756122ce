// A tour of the Mode X library: modex_demo [mode], mode 0-11 (default 1).
//
// Four demos, one after the other; any key goes on to the next, Esc quits:
//   1. drawing: filled, patterned, copied and shifted rectangles, the 8 x 8,
//      8 x 14 and a small user font, and a palette rotation, with the
//      library's mouse cursor following the mouse;
//   2. the same picture fading in and out through darkened palettes, the
//      cursor still there;
//   3. smooth panning over a logical screen wider and taller than the
//      visible one, under a split-screen status bar;
//   4. double buffering: each frame drawn on the hidden page, then flipped.

#include "modex.h"
#include "pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ESC = 27;

// ---- A small proportional user font ---------------------------------------------------

// Glyphs from ' ' to 'Z', five rows each, written as rows of '.' and 'X'
// separated by '|'; a glyph advances by its width plus one column.
constexpr uint8_t FONT_FIRST = ' ';
constexpr uint8_t FONT_HEIGHT = 5;
const char* const FontGlyphs[] = {
    "..|..|..|..|..",                // space
    "X|X|X|.|X",                     // !
    "X.X|X.X|...|...|...",           // "
    ".X.X.|XXXXX|.X.X.|XXXXX|.X.X.", // #
    ".XX|XX.|.X.|.XX|XX.",           // $
    "X.X|..X|.X.|X..|X.X",           // %
    ".X.|X.X|.X.|X.X|.XX",           // &
    "X|X|.|.|.",                     // '
    ".X|X.|X.|X.|.X",                // (
    "X.|.X|.X|.X|X.",                // )
    "...|X.X|.X.|X.X|...",           // *
    "...|.X.|XXX|.X.|...",           // +
    ".|.|.|X|X",                     // ,
    "...|...|XXX|...|...",           // -
    ".|.|.|.|X",                     // .
    "..X|..X|.X.|X..|X..",           // /
    "XXX|X.X|X.X|X.X|XXX",           // 0
    ".X.|XX.|.X.|.X.|XXX",           // 1
    "XXX|..X|XXX|X..|XXX",           // 2
    "XXX|..X|.XX|..X|XXX",           // 3
    "X.X|X.X|XXX|..X|..X",           // 4
    "XXX|X..|XXX|..X|XXX",           // 5
    "XXX|X..|XXX|X.X|XXX",           // 6
    "XXX|..X|..X|.X.|.X.",           // 7
    "XXX|X.X|XXX|X.X|XXX",           // 8
    "XXX|X.X|XXX|..X|XXX",           // 9
    ".|X|.|X|.",                     // :
    ".|X|.|X|X",                     // ;
    "..X|.X.|X..|.X.|..X",           // <
    "...|XXX|...|XXX|...",           // =
    "X..|.X.|..X|.X.|X..",           // >
    "XXX|..X|.XX|...|.X.",           // ?
    "XXX|X.X|X.X|X..|XXX",           // @
    ".X.|X.X|XXX|X.X|X.X",           // A
    "XX.|X.X|XX.|X.X|XX.",           // B
    "XXX|X..|X..|X..|XXX",           // C
    "XX.|X.X|X.X|X.X|XX.",           // D
    "XXX|X..|XX.|X..|XXX",           // E
    "XXX|X..|XX.|X..|X..",           // F
    "XXX|X..|X.X|X.X|XXX",           // G
    "X.X|X.X|XXX|X.X|X.X",           // H
    "XXX|.X.|.X.|.X.|XXX",           // I
    "..X|..X|..X|X.X|XXX",           // J
    "X.X|X.X|XX.|X.X|X.X",           // K
    "X..|X..|X..|X..|XXX",           // L
    "X...X|XX.XX|X.X.X|X...X|X...X", // M
    "X..X|XX.X|X.XX|X..X|X..X",      // N
    "XXX|X.X|X.X|X.X|XXX",           // O
    "XXX|X.X|XXX|X..|X..",           // P
    "XXX|X.X|X.X|XXX|..X",           // Q
    "XXX|X.X|XX.|X.X|X.X",           // R
    "XXX|X..|XXX|..X|XXX",           // S
    "XXX|.X.|.X.|.X.|.X.",           // T
    "X.X|X.X|X.X|X.X|XXX",           // U
    "X.X|X.X|X.X|X.X|.X.",           // V
    "X...X|X...X|X.X.X|XX.XX|X...X", // W
    "X.X|X.X|.X.|X.X|X.X",           // X
    "X.X|X.X|.X.|.X.|.X.",           // Y
    "XXX|..X|.X.|X..|XXX",           // Z
};
constexpr int FONT_GLYPHS = sizeof(FontGlyphs) / sizeof(FontGlyphs[0]);

// Header (first code, unused, height, width 0 = proportional), then each
// glyph's rows (bit 0 leftmost) and its advance width.
uint8_t UserFont[4 + FONT_GLYPHS * (FONT_HEIGHT + 1)];

void build_user_font() {
    UserFont[0] = FONT_FIRST;
    UserFont[1] = 0;
    UserFont[2] = FONT_HEIGHT;
    UserFont[3] = 0;
    uint8_t* out = UserFont + 4;
    for (int g = 0; g < FONT_GLYPHS; ++g) {
        int row = 0, col = 0, width = 0;
        uint8_t bits[FONT_HEIGHT] = {};
        for (const char* p = FontGlyphs[g]; *p && row < FONT_HEIGHT; ++p) {
            if (*p == '|') {
                ++row;
                col = 0;
                continue;
            }
            if (*p == 'X' && col < 8)
                bits[row] = static_cast<uint8_t>(bits[row] | (1 << col));
            ++col;
            if (col > width)
                width = col;
        }
        std::memcpy(out, bits, FONT_HEIGHT);
        out[FONT_HEIGHT] = static_cast<uint8_t>(width + 1);
        out += FONT_HEIGHT + 1;
    }
}

// ---- Keys ----------------------------------------------------------------------------------

// Waits for a key; false when it was Esc.
bool next_key() {
    int c = getch();
    if (c == 0)
        getch(); // extended key: its scan code
    return c != ESC;
}

// ---- Helpers -------------------------------------------------------------------------------

int16_t i16(int v) {
    return static_cast<int16_t>(v);
}

void frame_rect(int x0, int y0, int x1, int y1, uint16_t page, uint16_t colour) {
    x_rect_fill(i16(x0), i16(y0), i16(x1), i16(y0 + 1), page, colour);
    x_rect_fill(i16(x0), i16(y1 - 1), i16(x1), i16(y1), page, colour);
    x_rect_fill(i16(x0), i16(y0), i16(x0 + 1), i16(y1), page, colour);
    x_rect_fill(i16(x1 - 1), i16(y0), i16(x1), i16(y1), page, colour);
}

// A hue wheel of 64 steps in colours 192-255, kept in memory for rotating.
constexpr uint16_t WHEEL_FIRST = 192;
constexpr uint16_t WHEEL_COLOURS = 64;
_palstruc Wheel[WHEEL_COLOURS];

void make_wheel() {
    for (int i = 0; i < WHEEL_COLOURS; ++i) {
        const int phase = i % 16 * 4; // 0..60 within each sixth
        const int up = phase, down = 63 - phase;
        uint8_t r = 0, g = 0, b = 0;
        switch (i / 16) {
        case 0:
            r = 63, g = static_cast<uint8_t>(up);
            break;
        case 1:
            r = static_cast<uint8_t>(down), g = 63, b = static_cast<uint8_t>(up);
            break;
        case 2:
            g = static_cast<uint8_t>(down), b = 63, r = static_cast<uint8_t>(up);
            break;
        default:
            r = 63, b = static_cast<uint8_t>(down);
            break;
        }
        Wheel[i] = {r, g, b};
    }
    x_put_pal_raw(Wheel, WHEEL_COLOURS, WHEEL_FIRST);
}

void set_mode_or_die(int mode, int width) {
    x_mouse_remove(); // its save area goes with the old mode
    if (x_set_mode(i16(mode), i16(width)) < 0) {
        x_text_mode();
        std::printf("modex_demo: mode %d cannot be set\n", mode);
        std::exit(0);
    }
}

// ---- 1. Drawing ------------------------------------------------------------------------------

const uint8_t Checker[16] = {15, 1, 15, 1, 1, 15, 1, 15, 15, 1, 15, 1, 1, 15, 1, 15};
const uint8_t Stripes[16] = {4, 4, 12, 14, 4, 12, 14, 4, 12, 14, 4, 4, 14, 4, 4, 12};

void draw_picture(int mode) {
    const int w = ScrnPhysicalPixelWidth, h = ScrnPhysicalHeight;
    const uint16_t page = Page0_Offs;
    x_rect_fill(0, 0, i16(w), i16(h), page, 8);

    x_set_font(1);
    x_printf(4, 2, page, 15, "Mode X %d: %d x %d", mode, w, h);

    // Filled rectangles in the first 32 colours.
    int y = 20;
    const int cell = w / 16;
    for (int i = 0; i < 16; ++i) {
        x_rect_fill(i16(i * cell + 1), i16(y), i16((i + 1) * cell - 1), i16(y + 8), page,
                    static_cast<uint16_t>(i));
        x_rect_fill(i16(i * cell + 1), i16(y + 9), i16((i + 1) * cell - 1), i16(y + 17), page,
                    static_cast<uint16_t>(16 + i));
    }

    // Patterned rectangles, the tile anchored to the page grid.
    y += 21;
    x_rect_pattern(4, i16(y), 61, i16(y + 28), page, Checker);
    x_rect_pattern(65, i16(y), 122, i16(y + 28), page, Stripes);

    // A small picture, copied to off-screen memory 32 pixels wide and back
    // to the page three times.
    const int sx = 128;
    x_rect_fill(i16(sx), i16(y), i16(sx + 32), i16(y + 28), page, 1);
    frame_rect(sx, y, sx + 32, y + 28, page, 14);
    x_rect_fill(i16(sx + 8), i16(y + 8), i16(sx + 24), i16(y + 20), page, 12);
    x_cp_vid_rect(i16(sx), i16(y), i16(sx + 32), i16(y + 28), 0, 0, page, NonVisual_Offs,
                  i16(ScrnLogicalPixelWidth), 32);
    for (int k = 1; k <= 3 && sx + 36 * k + 32 <= w - 64; ++k)
        x_cp_vid_rect(0, 0, 32, 28, i16(sx + 36 * k), i16(y), NonVisual_Offs, page, 32,
                      i16(ScrnLogicalPixelWidth));

    // A framed box moved right and down over itself: the edges it leaves
    // behind show where it was.
    const int bx = w - 60;
    x_rect_fill(i16(bx), i16(y), i16(bx + 40), i16(y + 20), page, 2);
    frame_rect(bx, y, bx + 40, y + 20, page, 10);
    x_shift_rect(i16(bx), i16(y), i16(bx + 39), i16(y + 19), i16(bx + 12), i16(y + 6), page);

    // The three fonts.
    y += 32;
    x_set_font(0);
    x_printf(4, i16(y), page, 11, "8x8 ROM font: ABCabc 0123 %c%c%c", 1, 3, 14);
    y += 10;
    x_set_font(1);
    x_bgprintf(4, i16(y), page, 0, 7, "8x14 font on a background");
    y += 16;
    x_set_font(2);
    x_printf(4, i16(y), page, 14, "A SMALL PROPORTIONAL USER FONT: 0123456789 (+-*/=?)");
    y += 8;

    // Vertical stripes of the hue wheel, for the rotation.
    for (int x = 0; x < w; x += 2)
        x_rect_fill(i16(x), i16(y), i16(x + 2), i16(h - 2), page,
                    static_cast<uint16_t>(WHEEL_FIRST + (x / 2) % WHEEL_COLOURS));
}

bool drawing_demo(int mode) {
    set_mode_or_die(mode, 0);
    make_wheel();
    draw_picture(mode);
    // The picture is done: from here on only the palette changes, which the
    // cursor's handler leaves alone. Without a mouse driver there is none.
    x_mouse_init();
    x_show_mouse();
    int direction = 1, turns = 0;
    while (!kbhit()) {
        x_rot_pal_raw(Wheel, i16(direction), WHEEL_COLOURS);
        x_put_pal_raw(Wheel, WHEEL_COLOURS, WHEEL_FIRST); // paced by the retrace
        if (++turns == 4 * WHEEL_COLOURS) {
            turns = 0;
            direction = !direction;
        }
    }
    return next_key();
}

// ---- 2. Fading ---------------------------------------------------------------------------------

// Two struc buffers of 128 colours: a struc header cannot count 256.
uint8_t Lower[2 + 128 * 3];
uint8_t Upper[2 + 128 * 3];

bool fade_demo() {
    x_get_pal_struc(Lower, 128, 0);
    x_get_pal_struc(Upper, 128, 128);
    int intensity = 127, step = -1;
    while (!kbhit()) {
        x_put_contrast_pal_struc(Lower, static_cast<uint8_t>(intensity));
        x_put_contrast_pal_struc(Upper, static_cast<uint8_t>(intensity));
        intensity += step;
        if (intensity == 64 || intensity == 127)
            step = -step;
    }
    x_put_pal_struc(Lower);
    x_put_pal_struc(Upper);
    return next_key();
}

// ---- 3. Panning under a split screen -------------------------------------------------------

constexpr int BAR_ROWS = 20;

// Twice the visible width, or less, so that the logical screen stays a
// fifth taller than the visible one.
int panning_width() {
    const int h = ScrnPhysicalHeight, w = ScrnPhysicalPixelWidth;
    int width = 2 * w;
    const int widest = 65535 / (h + h / 5) * 4 / 8 * 8;
    if (width > widest)
        width = widest;
    return width;
}

void draw_landscape() {
    const uint16_t page = Page0_Offs;
    const int w = ScrnLogicalPixelWidth, h = ScrnLogicalHeight;
    x_set_font(0);
    for (int y = 0; y < h; y += 32)
        for (int x = 0; x < w; x += 32) {
            const int cell = (x / 32 + y / 32) % 2;
            x_rect_fill(i16(x), i16(y), i16(x + 32 < w ? x + 32 : w), i16(y + 32 < h ? y + 32 : h),
                        page, cell ? 17 : 19);
            if (x + 28 < w && y + 20 < h)
                x_printf(i16(x + 2), i16(y + 2), page, static_cast<uint16_t>(32 + (x / 32) % 72),
                         "%d", (x / 32) % 10 + (y / 32) % 10);
        }
    frame_rect(0, 0, w, h, page, 15);
    frame_rect(2, 2, w - 2, h - 2, page, 12);
    x_set_font(1);
    x_bgprintf(16, 40, page, 15, 1, "%d x %d logical", w, h);
}

void draw_status(const char* title, int a, int b) {
    const uint16_t bar = SplitScrnOffs;
    x_set_font(0);
    x_bgprintf(4, 6, bar, 15, 1, "%s %4d %4d", title, a, b);
}

bool panning_demo(int mode) {
    set_mode_or_die(mode, 0);
    set_mode_or_die(mode, panning_width());
    x_set_splitscreen(i16(ScrnPhysicalHeight - BAR_ROWS));
    x_rect_fill(0, 0, i16(ScrnPhysicalPixelWidth), BAR_ROWS, SplitScrnOffs, 1);
    x_rect_fill(0, 0, i16(ScrnPhysicalPixelWidth), 1, SplitScrnOffs, 14);
    draw_landscape();

    int x = 0, y = 0, dx = 1, dy = 1;
    while (!kbhit()) {
        x_set_start_addr(i16(x), i16(y)); // one retrace
        draw_status("PAN", x, y);
        if (x + dx < 0 || x + dx > MaxScrollX)
            dx = -dx;
        if (y + dy < 0 || y + dy > MaxScrollY)
            dy = -dy;
        x += dx;
        y += dy;
    }
    return next_key();
}

// ---- 4. Double buffering -------------------------------------------------------------------

struct Ball {
    int x, y, dx, dy, size;
    uint16_t colour;
};

// The most rows above the bar for which two pages still fit in the window
// behind the split-screen area.
int rows_above_bar() {
    const int h = ScrnPhysicalHeight, w = ScrnLogicalByteWidth;
    int rows = h - BAR_ROWS;
    while (rows > 1 && (65535 - (h - rows) * w) / w / 2 < rows)
        --rows;
    return rows;
}

bool double_buffer_demo(int mode) {
    set_mode_or_die(mode, 0);
    const int w = ScrnPhysicalPixelWidth;
    const int h = rows_above_bar();
    x_set_splitscreen(i16(h));
    x_rect_fill(0, 0, i16(w), i16(ScrnPhysicalHeight - h), SplitScrnOffs, 4);
    x_set_doublebuffer(i16(h));
    x_set_font(0);
    if (ScrnPhysicalHeight - h > BAR_ROWS)
        x_printf(4, 20, SplitScrnOffs, 14, "two pages of %d rows fill 64K", h);

    Ball balls[] = {{10, 10, 3, 2, 24, 14},
                    {100, 50, -2, 3, 16, 10},
                    {200, 30, 4, -1, 32, 12},
                    {50, 80, -3, -2, 12, 11}};
    for (Ball& b : balls) {
        b.x %= w - b.size;
        b.y %= h - b.size;
    }
    int frame = 0;
    while (!kbhit()) {
        const uint16_t page = HiddenPageOffs;
        x_rect_fill(0, 0, i16(w), i16(h), page, 0);
        for (int k = 0; k < w; k += 16) {
            const int x = (k + frame) % w;
            x_rect_fill(i16(x), 0, i16(x + 1), i16(h), page, 8);
        }
        for (Ball& b : balls) {
            x_rect_fill(i16(b.x), i16(b.y), i16(b.x + b.size), i16(b.y + b.size), page, b.colour);
            if (b.x + b.dx < 0 || b.x + b.dx + b.size > w)
                b.dx = -b.dx;
            if (b.y + b.dy < 0 || b.y + b.dy + b.size > h)
                b.dy = -b.dy;
            b.x += b.dx;
            b.y += b.dy;
        }
        x_set_font(1);
        x_printf(8, i16(h - 16), page, 15, "drawn on page %d", VisiblePageIdx ^ 1);
        x_page_flip(0, 0);
        x_set_font(0);
        x_bgprintf(4, 6, SplitScrnOffs, 15, 4, "PAGE %d  FRAME %6d", VisiblePageIdx, frame);
        ++frame;
    }
    return next_key();
}

bool parse_mode(const char* text, int& mode) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 11)
        return false;
    mode = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int mode = 1;
    if (argc > 2 || (argc == 2 && !parse_mode(argv[1], mode))) {
        std::printf("usage: modex_demo [mode 0-11]\n");
        return 0;
    }
    build_user_font();
    x_text_init();
    x_register_userfont(UserFont, sizeof UserFont);

    if (drawing_demo(mode) && fade_demo() && panning_demo(mode))
        double_buffer_demo(mode);

    x_mouse_remove();
    x_text_mode();
    return 0;
}
