// The library's own mouse cursor: an 8 x 14 one-colour shape drawn into
// planar video memory over a background kept in off-screen memory, moved by
// the driver's event handler at the start of a vertical retrace. The shape
// is shifted into its four byte alignments when it is defined, so drawing a
// row is three masked byte writes; the background moves through the latches.

#include "modex.h"
#include "pc.h"
#include "xregs.h"

uint16_t MouseInstalled = 0;
uint16_t MouseHidden = 0;
volatile uint16_t MouseButtonStatus = 0;
volatile int16_t MouseX = 0;
volatile int16_t MouseY = 0;
uint8_t MouseFrozen = 0;
uint8_t MouseColor = 0;

namespace {

using namespace xregs;

constexpr int MOUSE_INT = 0x33;
constexpr int DOS_INT = 0x21;

constexpr int CURSOR_ROWS = 14;
constexpr int ROW_BYTES = 3; // eight pixels at any alignment span three bytes
constexpr int ALIGNMENT_BYTES = CURSOR_ROWS * ROW_BYTES;
constexpr uint16_t SAVE_AREA_BYTES = ALIGNMENT_BYTES;
constexpr uint8_t DEFAULT_COLOR = 15;
constexpr uint16_t EVENT_MASK = 0x1F; // movement, left and right press/release

const uint8_t InitMouseDef[CURSOR_ROWS] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F,
                                           0xFF, 0x1C, 0x3C, 0x7C, 0x00, 0x00, 0x00};

// Plane masks of the three bytes of every row, for each alignment X mod 4.
uint8_t MouseMask[4 * ALIGNMENT_BYTES];

int16_t OldX = 0, OldY = 0;
uint16_t OldScrnOffs = 0;
uint16_t BGSaveOffs = 0;
volatile uint8_t inhandler = 0;

REGS mouse_call(uint16_t function, uint16_t cx = 0, uint16_t dx = 0,
                MouseEventProc proc = nullptr) {
    REGS in{}, out{};
    in.x.ax = function;
    in.x.cx = cx;
    in.x.dx = dx;
    SREGS segs{};
    segs.es_proc = proc;
    int86x(MOUSE_INT, &in, &out, &segs);
    return out;
}

// With a null vector nothing answers interrupt 33h; calling it would jump to
// address 0.
bool mouse_vector_set() {
    REGS in{}, out{};
    in.h.ah = 0x35;
    in.h.al = MOUSE_INT;
    SREGS segs{};
    int86x(DOS_INT, &in, &out, &segs);
    return segs.es != nullptr;
}

// Bytes of video memory that the page the cursor lives on owns, from its
// start. Past them lies off-screen memory (the save area among it) or the
// other page, which the cursor must not touch.
uint32_t page_bytes() {
    const uint32_t row_bytes = ScrnLogicalByteWidth;
    if (DoubleBufferActive)
        return ScrnLogicalHeight * row_bytes;
    // The cursor's page starts at offset 0 and fills the mode's visible rows,
    // split-screen area included; off-screen memory follows them.
    const uint32_t end = ScrnPhysicalHeight * row_bytes;
    return end > VisiblePageOffs ? end - VisiblePageOffs : 0;
}

// Offset, from the page start, of byte `k` of cursor row `row` at column X.
uint32_t cursor_byte(int16_t X, int row, int k) {
    return static_cast<uint32_t>(static_cast<uint16_t>(row)) * ScrnLogicalByteWidth +
           (static_cast<uint16_t>(X) >> 2) + k;
}

// The block of 12 x 14 pixels under the cursor to the save area or back, four
// pixels per byte through the latches. Bytes outside the page are skipped.
void copy_background(int16_t Y, int16_t X, uint16_t ScrnOffs, bool to_save_area) {
    const uint32_t limit = page_bytes();
    outpw(GC_INDEX, 0x0008); // Bit Mask 00h: writes store the latches
    outpw(SC_INDEX, 0x0F00 | MAP_MASK);
    uint16_t saved = BGSaveOffs;
    for (int r = 0; r < CURSOR_ROWS; ++r) {
        for (int k = 0; k < ROW_BYTES; ++k, ++saved) {
            const uint32_t rel = cursor_byte(X, Y + r, k);
            if (rel >= limit)
                continue;
            const uint16_t screen = static_cast<uint16_t>(ScrnOffs + rel);
            if (to_save_area) {
                vmem_read(screen);
                vmem_write(saved, 0);
            } else {
                vmem_read(saved);
                vmem_write(screen, 0);
            }
        }
    }
    outp(GC_DATA, 0xFF);
}

void getbg(int16_t Y, int16_t X, uint16_t ScrnOffs) {
    copy_background(Y, X, ScrnOffs, true);
}

void restorebg(int16_t Y, int16_t X, uint16_t ScrnOffs) {
    copy_background(Y, X, ScrnOffs, false);
}

// Draws the shape with its top clipped at ClipTop and no row below the
// library's BottomClip; bytes at or past `limit` (from ScrnOffs) are left out.
void put_cursor_within(int16_t X, int16_t Y, int16_t ClipTop, uint16_t ScrnOffs, uint32_t limit) {
    int height = CURSOR_ROWS;
    int top_row = 0;
    int16_t first = Y;
    if (Y < ClipTop) {
        // Taken in full: in 16 bits a distance of 32768 or more turns
        // negative and would index in front of the shape's masks.
        const int d = ClipTop - Y;
        if (d >= CURSOR_ROWS)
            return;
        top_row = d;
        height = CURSOR_ROWS - d;
        first = ClipTop;
    } else {
        const int16_t d = static_cast<int16_t>(BottomClip - Y);
        if (d < 0)
            return;
        if (d < CURSOR_ROWS)
            height = d + 1; // the row BottomClip itself is drawn
    }
    const uint8_t* mask = &MouseMask[(X & 3) * ALIGNMENT_BYTES + top_row * ROW_BYTES];
    outp(SC_INDEX, MAP_MASK);
    for (int r = 0; r < height; ++r, mask += ROW_BYTES) {
        for (int k = 0; k < ROW_BYTES; ++k) {
            const uint32_t rel = cursor_byte(X, first + r, k);
            if (rel >= limit)
                continue;
            outp(SC_DATA, mask[k]);
            vmem_write(static_cast<uint16_t>(ScrnOffs + rel), MouseColor);
        }
    }
}

// Saves the background at the position last reported and draws the cursor
// there, on the page now shown.
void draw_at_mouse() {
    OldScrnOffs = VisiblePageOffs;
    OldY = MouseY;
    OldX = MouseX;
    getbg(OldY, OldX, OldScrnOffs);
    put_cursor_within(OldX, OldY, 0, VisiblePageOffs, page_bytes());
}

void move_cursor() {
    restorebg(OldY, OldX, OldScrnOffs);
    draw_at_mouse();
}

void mouse_handler(uint16_t /*conditions*/, uint16_t buttons, uint16_t column, uint16_t row) {
    inhandler = 1;
    MouseButtonStatus = buttons;
    if (!(column & 1)) {
        MouseX = static_cast<int16_t>(column >> 1);
        MouseY = static_cast<int16_t>(row);
        if (MouseHidden != 1 && MouseFrozen != 1) {
            wait_retrace_start();
            move_cursor();
        }
    }
    inhandler = 0;
}

void wait_handler_done() {
    while (inhandler)
        idle();
}

} // namespace

uint16_t x_mouse_init() {
    if (MouseButtonCount == 0) {
        if (!mouse_vector_set())
            return 0;
        const REGS reset = mouse_call(0x00);
        if (reset.x.ax == 0)
            return 0;
        MouseButtonCount = reset.x.bx;
    }
    BGSaveOffs = NonVisual_Offs;
    NonVisual_Offs = static_cast<uint16_t>(NonVisual_Offs + SAVE_AREA_BYTES);

    mouse_call(0x02);
    MouseInstalled = 1;
    // Hidden before the handler is installed: its first event must not draw
    // with a background that was never saved.
    MouseHidden = 1;
    mouse_call(0x07, 0, static_cast<uint16_t>(2 * ScrnPhysicalPixelWidth));
    mouse_call(0x08, 0, ScrnPhysicalHeight);
    mouse_call(0x0F, 4, 8);
    mouse_call(0x0C, EVENT_MASK, 0, mouse_handler);

    x_define_mouse_cursor(InitMouseDef, DEFAULT_COLOR);
    return 1;
}

void x_define_mouse_cursor(const uint8_t* MouseDef, uint8_t Color) {
    if (!MouseInstalled)
        return;
    MouseColor = Color;
    for (int a = 0; a < 4; ++a) {
        for (int r = 0; r < CURSOR_ROWS; ++r) {
            const uint16_t s = static_cast<uint16_t>(MouseDef[r] << a);
            uint8_t* mask = &MouseMask[a * ALIGNMENT_BYTES + r * ROW_BYTES];
            mask[0] = s & 0x0F;
            mask[1] = (s >> 4) & 0x0F;
            mask[2] = static_cast<uint8_t>(s >> 8);
        }
    }
}

void x_show_mouse() {
    if (!MouseInstalled || MouseHidden == 0)
        return;
    wait_handler_done();
    draw_at_mouse();
    MouseHidden = 0;
}

void x_hide_mouse() {
    if (!MouseInstalled || MouseHidden != 0)
        return;
    wait_handler_done();
    MouseHidden = 1;
    restorebg(OldY, OldX, OldScrnOffs);
}

void x_update_mouse() {
    if (!MouseInstalled || MouseHidden != 0)
        return;
    // The handler would otherwise move the cursor halfway through this move.
    disable_interrupts();
    const REGS pos = mouse_call(0x03);
    MouseX = static_cast<int16_t>(pos.x.cx >> 1);
    MouseY = static_cast<int16_t>(pos.x.dx);
    MouseButtonStatus = pos.x.bx;
    move_cursor();
    enable_interrupts();
}

void x_position_mouse(int16_t X, int16_t Y) {
    if (!mouse_vector_set())
        return;
    mouse_call(0x04, static_cast<uint16_t>(X * 2), static_cast<uint16_t>(Y));
}

void x_mouse_remove() {
    if (!MouseInstalled)
        return;
    x_hide_mouse();
    mouse_call(0x0C, 0, 0, nullptr);
    MouseInstalled = 0;
}

void x_put_cursor(int16_t X, int16_t Y, int16_t ClipTop, int16_t /*BottomClip: not consulted*/,
                  uint16_t ScrnOffs) {
    put_cursor_within(X, Y, ClipTop, ScrnOffs, UINT32_MAX);
}
