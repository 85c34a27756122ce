// The library's mouse cursor on the stand-in: installation with and without a
// driver, the cursor drawn over a saved background and put back byte for
// byte, the guards of the event handler, the bottom rows of the page next to
// the save area, and the move at the start of a vertical retrace.

#include "dos/mouse_driver.h"
#include "pc.h"
#include "support.h"
#include "xdraw_helpers.h"

#include <algorithm>

using namespace xdraw;

namespace {

constexpr uint16_t ROW = 94;             // bytes a row in mode 11
constexpr uint16_t PAGE_END = ROW * 564; // first byte past the visible page
constexpr uint16_t SAVE_AREA = PAGE_END; // where x_mouse_init takes it from
constexpr uint8_t ARROW[14] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F,
                               0xFF, 0x1C, 0x3C, 0x7C, 0x00, 0x00, 0x00};

pc::MouseDriver& driver() {
    return pc::Machine::get().mouse();
}

// The pointer moves in the host; the handler runs at the next interrupt point.
void host_move(int x, int y, uint16_t buttons = 0) {
    driver().host_input(x, y, buttons);
    pc::Machine::get().interrupt_point();
}

REGS mouse_function(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    REGS in{}, out{};
    in.x.ax = ax;
    in.x.cx = cx;
    in.x.dx = dx;
    SREGS segs{};
    int86x(0x33, &in, &out, &segs);
    return out;
}

// The library's mouse state as a program finds it when it starts.
void forget_mouse_state() {
    MouseInstalled = 0;
    MouseHidden = 0;
    MouseButtonStatus = 0;
    MouseX = 0;
    MouseY = 0;
    MouseFrozen = 0;
    MouseColor = 0;
    MouseButtonCount = 0;
}

// Where a page lies in video memory and how many rows of it the cursor may use.
struct Page {
    uint16_t base, row_bytes, rows;
};
constexpr Page MODE11_PAGE{0, ROW, 564};

// Blanks the save area in a snapshot: it holds a copy of some background,
// which is not part of the picture.
Planes without_save_area(Planes planes, uint16_t save_area) {
    for (int p = 0; p < 4; ++p)
        for (uint16_t o = save_area; o < save_area + 42; ++o)
            planes[plane_index(p, o)] = 0;
    return planes;
}

// The picture with the cursor at (x, y) of `page`: rows up to BottomClip,
// bytes inside the page.
Planes with_cursor(Planes planes, const Page& page, int x, int y, uint8_t colour = 15,
                   const uint8_t* shape = ARROW) {
    const long page_bytes = static_cast<long>(page.rows) * page.row_bytes;
    for (int r = 0; r < 14 && y + r <= BottomClip; ++r)
        for (int i = 0; i < 8; ++i) {
            if (!(shape[r] & (1 << i)))
                continue;
            const int px = x + i;
            const long rel = static_cast<long>(y + r) * page.row_bytes + px / 4;
            if (rel < page_bytes)
                planes[plane_index(px & 3, static_cast<uint16_t>(page.base + rel))] = colour;
        }
    return planes;
}

class XMouse : public ::testing::Test {
  protected:
    void SetUp() override { start(true); }
    void TearDown() override {
        x_mouse_remove();
        forget_mouse_state();
    }

    // A fresh machine in mode 11 (376 x 564) over a patterned background.
    void start(bool mouse, int16_t mode = 11, int16_t width = 94) {
        forget_mouse_state();
        pc::Settings settings = kit_test::headless_settings();
        settings.mouse = mouse;
        pc::Machine::reset(settings);
        ASSERT_GE(x_set_mode(mode, width), 0);
        page = {0, ScrnLogicalByteWidth, ScrnPhysicalHeight};
        save_area = NonVisual_Offs;
        background = fill_background();
    }

    void init_and_show() {
        ASSERT_EQ(x_mouse_init(), 1);
        x_show_mouse();
        ASSERT_EQ(MouseHidden, 0);
    }

    // The picture outside the save area is the background with the cursor at
    // (x, y).
    ::testing::AssertionResult shows_cursor_at(int x, int y, uint8_t colour = 15,
                                               const uint8_t* shape = ARROW) {
        return same_planes(
            without_save_area(with_cursor(background, page, x, y, colour, shape), save_area),
            without_save_area(snapshot(), save_area));
    }
    ::testing::AssertionResult shows_background() {
        return same_planes(without_save_area(background, save_area),
                           without_save_area(snapshot(), save_area));
    }

    Page page = MODE11_PAGE;
    uint16_t save_area = SAVE_AREA;
    Planes background;
};

TEST_F(XMouse, WithoutADriverNothingIsInstalled) {
    start(false);
    const uint8_t shape[14] = {0xFF};
    x_define_mouse_cursor(shape, 9); // before init: no effect, colour included
    EXPECT_EQ(MouseColor, 0);

    EXPECT_EQ(x_mouse_init(), 0);
    EXPECT_EQ(MouseInstalled, 0);
    EXPECT_EQ(MouseButtonCount, 0);
    EXPECT_EQ(NonVisual_Offs, PAGE_END);

    x_position_mouse(100, 100);
    x_show_mouse();
    x_update_mouse();
    x_define_mouse_cursor(shape, 9);
    host_move(50, 60, 1);
    x_hide_mouse();
    x_mouse_remove();
    EXPECT_EQ(MouseColor, 0);
    EXPECT_EQ(MouseX, 0);
    EXPECT_EQ(MouseY, 0);
    EXPECT_EQ(MouseButtonStatus, 0);
    EXPECT_TRUE(same_planes(background, snapshot()));
}

TEST_F(XMouse, InitSetsUpTheDriverAndTheSaveArea) {
    EXPECT_EQ(x_mouse_init(), 1);
    EXPECT_EQ(MouseInstalled, 1);
    EXPECT_EQ(MouseHidden, 1);
    EXPECT_EQ(MouseColor, 15);
    EXPECT_EQ(MouseButtonCount, pc::MouseDriver::kButtons);
    EXPECT_EQ(NonVisual_Offs, PAGE_END + 42);
    EXPECT_FALSE(driver().cursor_shown());
    EXPECT_TRUE(same_planes(background, snapshot())); // hidden: nothing drawn

    // Ranges: twice the width in half pixels, the height in rows.
    host_move(5000, 5000, 2);
    EXPECT_EQ(MouseX, 376);
    EXPECT_EQ(MouseY, 564);
    EXPECT_EQ(MouseButtonStatus, 2);
    host_move(-10, -10, 0);
    EXPECT_EQ(MouseX, 0);
    EXPECT_EQ(MouseY, 0);
}

TEST_F(XMouse, InitSkipsTheResetWhenADriverWasFoundBefore) {
    mouse_function(0x04, 200, 50); // a reset would centre the pointer
    mouse_function(0x01);          // the driver's own cursor on
    ASSERT_TRUE(driver().cursor_shown());
    MouseButtonCount = 2;
    EXPECT_EQ(x_mouse_init(), 1);
    EXPECT_FALSE(driver().cursor_shown());
    EXPECT_EQ(MouseButtonCount, 2);
    const REGS pos = mouse_function(0x03);
    EXPECT_EQ(pos.x.cx, 200);
    EXPECT_EQ(pos.x.dx, 50);
}

TEST_F(XMouse, CursorFollowsTheMouseOverItsBackground) {
    init_and_show();
    // No event yet: the top left corner.
    EXPECT_TRUE(shows_cursor_at(0, 0));

    host_move(100, 50);
    EXPECT_EQ(MouseX, 100);
    EXPECT_EQ(MouseY, 50);
    EXPECT_TRUE(shows_cursor_at(100, 50));

    host_move(103, 52, 1); // overlapping the old place, odd alignment
    EXPECT_EQ(MouseButtonStatus, 1);
    EXPECT_TRUE(shows_cursor_at(103, 52));

    x_hide_mouse();
    EXPECT_EQ(MouseHidden, 1);
    EXPECT_TRUE(shows_background());
}

TEST_F(XMouse, ShowAndHideAreNotCounted) {
    init_and_show();
    host_move(40, 40);
    const Planes shown = snapshot();
    x_show_mouse();
    EXPECT_TRUE(same_planes(shown, snapshot()));
    x_hide_mouse();
    x_hide_mouse();
    EXPECT_TRUE(shows_background());
    x_show_mouse();
    x_show_mouse();
    x_hide_mouse(); // one hide ends any number of shows
    EXPECT_TRUE(shows_background());

    // Hidden: the handler tracks but draws nothing.
    host_move(200, 300, 1);
    EXPECT_EQ(MouseX, 200);
    EXPECT_EQ(MouseY, 300);
    EXPECT_TRUE(shows_background());
    x_show_mouse(); // at the last stored place
    EXPECT_TRUE(shows_cursor_at(200, 300));
}

TEST_F(XMouse, FrozenOnlyAtOne) {
    init_and_show();
    host_move(60, 70);
    MouseFrozen = 1;
    host_move(150, 160, 1);
    EXPECT_EQ(MouseX, 150);
    EXPECT_EQ(MouseY, 160);
    EXPECT_EQ(MouseButtonStatus, 1);
    EXPECT_TRUE(shows_cursor_at(60, 70));

    MouseFrozen = 0;
    EXPECT_TRUE(shows_cursor_at(60, 70)); // nothing until the next event
    host_move(151, 160, 1);
    EXPECT_TRUE(shows_cursor_at(151, 160));

    MouseFrozen = 2;
    host_move(20, 30, 0);
    EXPECT_TRUE(shows_cursor_at(20, 30));
}

TEST_F(XMouse, OddColumnChangesOnlyTheButtons) {
    init_and_show();
    host_move(80, 90);
    mouse_function(0x07, 0, 2 * 376 - 1); // the right edge now an odd column
    host_move(400, 100, 2);
    EXPECT_EQ(mouse_function(0x03).x.cx, 751);
    EXPECT_EQ(MouseButtonStatus, 2);
    EXPECT_EQ(MouseX, 80);
    EXPECT_EQ(MouseY, 90);
    EXPECT_TRUE(shows_cursor_at(80, 90));
}

TEST_F(XMouse, RemoveHidesAndStopsTheHandler) {
    init_and_show();
    host_move(30, 40, 1);
    x_mouse_remove();
    EXPECT_EQ(MouseInstalled, 0);
    EXPECT_TRUE(shows_background());
    host_move(300, 400, 0);
    EXPECT_EQ(MouseX, 30);
    EXPECT_EQ(MouseY, 40);
    EXPECT_EQ(MouseButtonStatus, 1);
    EXPECT_TRUE(shows_background());

    const Planes before = snapshot();
    x_mouse_remove();
    x_show_mouse();
    EXPECT_TRUE(same_planes(before, snapshot()));
}

TEST_F(XMouse, DefinedShapeAndColourDrawnAtTheNextMove) {
    init_and_show();
    host_move(10, 10);
    const uint8_t block[14] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                               0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
    x_define_mouse_cursor(block, 44);
    EXPECT_EQ(MouseColor, 44);
    EXPECT_TRUE(shows_cursor_at(10, 10)); // not redrawn
    host_move(21, 30);
    EXPECT_TRUE(shows_cursor_at(21, 30, 44, block));
    x_hide_mouse();
    EXPECT_TRUE(shows_background());
}

TEST_F(XMouse, UpdateAsksTheDriver) {
    init_and_show();
    host_move(10, 10, 2);
    mouse_function(0x04, 2 * 200 + 1, 210); // odd column: x_update_mouse does not skip it
    x_update_mouse();
    EXPECT_EQ(MouseButtonStatus, 2);
    EXPECT_EQ(MouseX, 200);
    EXPECT_EQ(MouseY, 210);
    EXPECT_TRUE(shows_cursor_at(200, 210));
}

// Masks of the three bytes of cursor row `r`, as the Map Mask held them.
std::vector<std::vector<uint8_t>> row_masks(const TraceSummary& s) {
    std::vector<std::vector<uint8_t>> rows;
    for (size_t i = 0; i < s.writes.size(); ++i) {
        if (i % 3 == 0)
            rows.emplace_back();
        rows.back().push_back(s.writes[i].map_mask);
    }
    return rows;
}

TEST_F(XMouse, PutCursorMasksForEveryAlignment) {
    ASSERT_EQ(x_mouse_init(), 1);
    struct Case {
        int16_t x;
        std::vector<uint8_t> row0, row7, row10;
    };
    const Case cases[] = {
        {4, {0x01, 0x00, 0x00}, {0x0F, 0x0F, 0x00}, {0x0C, 0x07, 0x00}},
        {5, {0x02, 0x00, 0x00}, {0x0E, 0x0F, 0x01}, {0x08, 0x0F, 0x00}},
        {6, {0x04, 0x00, 0x00}, {0x0C, 0x0F, 0x03}, {0x00, 0x0F, 0x01}},
        // 4k + 3: one pixel in plane 3, four, then three
        {7, {0x08, 0x00, 0x00}, {0x08, 0x0F, 0x07}, {0x00, 0x0E, 0x03}},
    };
    for (const Case& c : cases) {
        Tracer tracer;
        x_put_cursor(c.x, 20, 0, 0, 0);
        const TraceSummary s = tracer.finish();
        ASSERT_EQ(s.writes.size(), 42u) << "x " << c.x;
        EXPECT_EQ(s.writes[0].offset, 20 * ROW + c.x / 4);
        EXPECT_EQ(s.writes[3].offset, 21 * ROW + c.x / 4);
        EXPECT_EQ(s.writes[0].value, 15);
        const auto rows = row_masks(s);
        EXPECT_EQ(rows[0], c.row0) << "x " << c.x;
        EXPECT_EQ(rows[7], c.row7) << "x " << c.x;
        EXPECT_EQ(rows[10], c.row10) << "x " << c.x;
        EXPECT_EQ(rows[13], (std::vector<uint8_t>{0, 0, 0})) << "x " << c.x;
    }
}

TEST_F(XMouse, PutCursorClipRows) {
    ASSERT_EQ(x_mouse_init(), 1);
    BottomClip = 100;
    struct Case {
        int16_t y, top_clip;
        int first_row, rows;
    };
    const Case cases[] = {
        {86, 0, 86, 14},
        {97, 0, 97, 4},
        {100, 0, 100, 1},
        {101, 0, -1, 0},
        {5, 10, 10, 9},
        {-3, 0, 0, 11},
        {0, 14, -1, 0},
        // Distances to the clip line past the 16-bit range: still all above.
        {-32768, 0, -1, 0},
        {-32768, 32767, -1, 0},
        {-20000, 20000, -1, 0},
    };
    for (const Case& c : cases) {
        Tracer tracer;
        x_put_cursor(8, c.y, c.top_clip, 564, 0);
        const TraceSummary s = tracer.finish();
        ASSERT_EQ(s.writes.size(), static_cast<size_t>(3 * c.rows)) << "y " << c.y;
        if (c.rows == 0)
            continue;
        EXPECT_EQ(s.writes.front().offset / ROW, c.first_row) << "y " << c.y;
        EXPECT_EQ(s.writes.back().offset / ROW, c.first_row + c.rows - 1) << "y " << c.y;
        // The top rows clipped away are the shape's top rows.
        const int shape_row = c.first_row - c.y;
        const auto rows = row_masks(s);
        EXPECT_EQ(rows[0][0], ARROW[shape_row] & 0x0F) << "y " << c.y;
    }
}

// The page ends at row 563; the save area begins right behind it. The
// cursor's rows stay on the page, so the saved background survives.
TEST_F(XMouse, BottomRowsLeaveTheSaveAreaIntact) {
    struct Case {
        int x, y;
    };
    const Case cases[] = {{0, 563}, {0, 564}, {375, 563}, {375, 564}, {375, 562}, {374, 550}};
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.x) + "," + std::to_string(c.y));
        start(true);
        init_and_show();
        host_move(c.x, c.y);
        ASSERT_EQ(MouseY, c.y);
        EXPECT_TRUE(shows_cursor_at(c.x, c.y));
        // The save area holds the bytes of the page under the cursor.
        for (int r = 0; r < 14; ++r)
            for (int k = 0; k < 3; ++k) {
                const long rel = static_cast<long>(c.y + r) * ROW + c.x / 4 + k;
                if (rel >= PAGE_END)
                    continue;
                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ(vga().plane_byte(p, static_cast<uint16_t>(SAVE_AREA + r * 3 + k)),
                              background[plane_index(p, static_cast<uint16_t>(rel))]);
            }
        host_move(10, 10);
        EXPECT_TRUE(shows_cursor_at(10, 10));
        host_move(c.x, c.y);
        x_hide_mouse();
        EXPECT_TRUE(shows_background());
        x_mouse_remove();
    }
}

TEST_F(XMouse, PositionTellsTheDriverOnly) {
    init_and_show();
    host_move(30, 40);
    x_position_mouse(100, 50);
    const REGS pos = mouse_function(0x03);
    EXPECT_EQ(pos.x.cx, 200);
    EXPECT_EQ(pos.x.dx, 50);
    EXPECT_EQ(MouseX, 30);
    EXPECT_EQ(MouseY, 40);
    EXPECT_TRUE(shows_cursor_at(30, 40));
    x_update_mouse(); // the driver's place is taken up when it next reports
    EXPECT_EQ(MouseX, 100);
    EXPECT_TRUE(shows_cursor_at(100, 50));
}

// Two pages of 200 rows in mode 0: the cursor keeps to the page shown, its
// bottom rows never reach into the other, and after a flip the next move
// takes it from the old page to the new one.
TEST_F(XMouse, PagesUnderDoubleBuffering) {
    start(true, 0, 320);
    ASSERT_EQ(x_set_doublebuffer(200), 200);
    ASSERT_EQ(HiddenPageOffs, 16000);
    save_area = NonVisual_Offs;
    background = fill_background();
    const Page page0{0, 80, 200}, page1{16000, 80, 200};

    init_and_show();
    host_move(100, 195);
    EXPECT_TRUE(same_planes(without_save_area(with_cursor(background, page0, 100, 195), save_area),
                            without_save_area(snapshot(), save_area)));

    x_page_flip(0, 0);
    ASSERT_EQ(VisiblePageOffs, 16000);
    host_move(50, 199);
    EXPECT_TRUE(same_planes(without_save_area(with_cursor(background, page1, 50, 199), save_area),
                            without_save_area(snapshot(), save_area)));
    x_hide_mouse();
    EXPECT_TRUE(shows_background());
}

// A split screen without double buffering: the cursor's page still runs from
// offset 0 over all the visible rows, the split line nothing to it, and ends
// where the save area begins.
TEST_F(XMouse, SplitScreenWithoutDoubleBuffering) {
    start(true, 0, 320);
    x_set_splitscreen(150);
    ASSERT_EQ(VisiblePageOffs, 0);
    ASSERT_EQ(NonVisual_Offs, 16000);
    background = fill_background();
    init_and_show();
    ASSERT_EQ(save_area, 16000);
    for (const int y : {160, 195}) {
        SCOPED_TRACE("row " + std::to_string(y));
        host_move(100, y);
        EXPECT_TRUE(shows_cursor_at(100, y));
        // Rows 200 and on would fall into the save area.
        for (int r = 0; r < 14 && y + r < 200; ++r)
            for (int k = 0; k < 3; ++k)
                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ(
                        vga().plane_byte(p, static_cast<uint16_t>(save_area + r * 3 + k)),
                        background[plane_index(p, static_cast<uint16_t>((y + r) * 80 + 25 + k))]);
    }
    x_hide_mouse();
    EXPECT_TRUE(shows_background());
}

// The input script moves and presses in screen pixels; every step is taken
// while the program waits, and the handler runs at the next interrupt point.
TEST_F(XMouse, ScriptedPointerDrivesTheCursor) {
    kit_test::TempDir dir;
    kit_test::write_text(dir / "drag.txt", "move 100 50\npress\nmove 200 300\nrelease\n");
    forget_mouse_state();
    pc::Settings settings = kit_test::headless_settings();
    settings.script = (dir / "drag.txt").string();
    pc::Machine::reset(settings);
    ASSERT_EQ(x_set_mode(11, 94), 376);
    background = fill_background();
    init_and_show();

    struct Seen {
        int16_t x, y;
        uint16_t buttons;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (int step = 0; step < 4; ++step) {
        idle();
        inp(0x3C4);
        seen.push_back({MouseX, MouseY, MouseButtonStatus});
    }
    const std::vector<Seen> want = {{100, 50, 0}, {100, 50, 1}, {200, 300, 1}, {200, 300, 0}};
    EXPECT_TRUE(seen == want);
    EXPECT_TRUE(shows_cursor_at(200, 300));
}

TEST_F(XMouse, HandlerWaitsWhileInterruptsAreDisabled) {
    init_and_show();
    disable_interrupts();
    host_move(100, 100, 1);
    inp(0x3DA);
    EXPECT_EQ(MouseX, 0);
    EXPECT_EQ(MouseButtonStatus, 0);
    EXPECT_TRUE(shows_cursor_at(0, 0));
    enable_interrupts();
    pc::Machine::get().interrupt_point();
    EXPECT_EQ(MouseX, 100);
    EXPECT_EQ(MouseButtonStatus, 1);
    EXPECT_TRUE(shows_cursor_at(100, 100));
}

TEST_F(XMouse, HandlerMovesTheCursorAtTheStartOfARetrace) {
    init_and_show();
    const uint64_t retraces = vga().retraces();
    vga().clear_trace();
    vga().set_trace(true);
    host_move(100, 50);
    vga().set_trace(false);
    const std::vector<pc::BusEvent> t = vga().trace();
    vga().clear_trace();

    auto is_status_read = [](const pc::BusEvent& e) {
        return e.kind == pc::BusEvent::PortRead && e.address == 0x3DA;
    };
    const auto first_memory = std::find_if(t.begin(), t.end(), [](const pc::BusEvent& e) {
        return e.kind == pc::BusEvent::MemRead || e.kind == pc::BusEvent::MemWrite;
    });
    ASSERT_NE(first_memory, t.end());
    // The last status read before the cursor is touched shows a retrace, and
    // one before it showed none: the move starts as a retrace begins.
    auto last = std::find_if(std::make_reverse_iterator(first_memory), t.rend(), is_status_read);
    ASSERT_NE(last, t.rend());
    EXPECT_TRUE(last->value & 0x08);
    auto earlier = std::find_if(std::next(last), t.rend(), is_status_read);
    ASSERT_NE(earlier, t.rend());
    EXPECT_FALSE(earlier->value & 0x08);
    EXPECT_GT(vga().retraces(), retraces);
    EXPECT_TRUE(shows_cursor_at(100, 50));
}

// Events reach the driver only at interrupt points, so headless they are all
// waiting when the update starts; the window can add some in the middle.
TEST_F(XMouse, UpdateAndHandlerNeverInterleave) {
    init_and_show();
    host_move(120, 130);
    // Button changes at one place never merge: each is a handler call of its
    // own, due from the update's first interrupt point on.
    for (uint16_t buttons : {1, 0, 2, 0, 1, 0})
        driver().host_input(120, 130, buttons);

    vga().clear_trace();
    vga().set_trace(true);
    x_update_mouse();
    for (int i = 0; i < 10 && driver().event_pending(); ++i)
        pc::Machine::get().interrupt_point();
    vga().set_trace(false);
    const std::vector<pc::BusEvent> t = vga().trace();
    vga().clear_trace();
    EXPECT_FALSE(driver().event_pending());

    // Every move restores 42 bytes, saves 42 and draws 42: 210 accesses. A
    // handler's retrace wait inside the update's move would fall between two
    // of its accesses.
    constexpr int MOVE = 42 * 2 + 42 * 2 + 42;
    int accesses = 0;
    for (const pc::BusEvent& e : t) {
        if (e.kind == pc::BusEvent::MemRead || e.kind == pc::BusEvent::MemWrite) {
            ++accesses;
        } else if (e.kind == pc::BusEvent::PortRead && e.address == 0x3DA) {
            ASSERT_EQ(accesses % MOVE, 0) << "a handler ran inside a move";
        }
    }
    EXPECT_EQ(accesses % MOVE, 0);
    EXPECT_GE(accesses, 2 * MOVE);
    EXPECT_EQ(MouseButtonStatus, 0);
    EXPECT_TRUE(shows_cursor_at(120, 130));
}

TEST_F(XMouse, HandlerBetweenPortWritesOfAHiddenCursorChangesNothing) {
    struct Result {
        Planes planes;
        uint8_t seq_index, map_mask, gc_index, bit_mask;
    };
    auto draw = [this](bool event) {
        start(true);
        init_and_show();
        host_move(150, 180);
        x_hide_mouse();
        x_rect_fill(0, 0, 376, 20, 0, 7);
        // Due at the next interrupt point: the copy's first port access. The
        // copy relies on the Sequencer index that the fill left behind.
        if (event)
            driver().host_input(200, 200, 1);
        x_cp_vid_rect(0, 0, 64, 10, 100, 190, 0, 0, 376, 376);
        return Result{snapshot(), vga().read_port(0x3C4), vga().seq_reg(2), vga().read_port(0x3CE),
                      vga().gc_reg(8)};
    };
    const Result quiet = draw(false);
    EXPECT_EQ(MouseButtonStatus, 0);
    const Result interrupted = draw(true);
    EXPECT_EQ(MouseButtonStatus, 1);
    EXPECT_EQ(MouseX, 200);
    EXPECT_TRUE(same_planes(quiet.planes, interrupted.planes));
    EXPECT_EQ(quiet.seq_index, interrupted.seq_index);
    EXPECT_EQ(quiet.map_mask, interrupted.map_mask);
    EXPECT_EQ(quiet.gc_index, interrupted.gc_index);
    EXPECT_EQ(quiet.bit_mask, interrupted.bit_mask);
}

// The start-address update enables interrupts between its register groups:
// an event queued while they were off is handled right there, between the
// start address and the pel panning writes.
TEST_F(XMouse, HandlerInsideARegisterSequenceOfAHiddenOrFrozenCursor) {
    struct Result {
        Planes planes;
        uint8_t start_high, start_low, pel_panning;
    };
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "hidden");
        auto pan = [&](bool event) {
            start(true);
            init_and_show();
            host_move(150, 180);
            if (frozen)
                MouseFrozen = 1;
            else
                x_hide_mouse();
            disable_interrupts();
            if (event)
                driver().host_input(200, 200, 1);
            x_set_start_addr(9, 3);
            EXPECT_TRUE(pc::Machine::get().interrupts_enabled());
            return Result{snapshot(), vga().crtc_reg(0x0C), vga().crtc_reg(0x0D),
                          vga().ac_reg(0x13)};
        };
        const Result quiet = pan(false);
        EXPECT_EQ(MouseButtonStatus, 0);
        const Result interrupted = pan(true);
        EXPECT_EQ(MouseButtonStatus, 1);
        EXPECT_EQ(MouseX, 200);
        EXPECT_TRUE(same_planes(quiet.planes, interrupted.planes));
        EXPECT_EQ(quiet.start_high, interrupted.start_high);
        EXPECT_EQ(quiet.start_low, interrupted.start_low);
        EXPECT_EQ(quiet.pel_panning, interrupted.pel_panning);
        EXPECT_EQ(interrupted.pel_panning, 2);
        x_mouse_remove();
    }
}

} // namespace
