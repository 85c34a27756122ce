// The mouse driver behind interrupt 33h on its own: the function table, the
// ranges, half-pixel columns, the handler's mask and the order of events.

#include "dos/mouse_driver.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using pc::MouseDriver;

// One call of the handler with the four values it was given. The field order is that of the braced
// lists in the expected results, and the defaulted comparison lets whole vectors be compared.
struct Call {
    uint16_t conditions, buttons, column, row;
    bool operator==(const Call&) const = default;
};
// Global because the handler is a plain function with no parameter through which a test could pass
// its own storage.
std::vector<Call> calls;
MouseDriver* reentered = nullptr;

// Stands in for a program's event handler. When reentered is set it asks for another delivery from
// inside the running one.
void record(uint16_t conditions, uint16_t buttons, uint16_t column, uint16_t row) {
    calls.push_back({conditions, buttons, column, row});
    if (reentered)
        reentered->deliver_one(); // must not nest
}

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{" << c.conditions << "," << c.buttons << "," << c.column << "," << c.row << "}";
}

class MouseDriverTest : public ::testing::Test {
  protected:
    // The globals outlive a test. A leftover reentered would point at a driver that no longer
    // exists.
    void SetUp() override {
        calls.clear();
        reentered = nullptr;
    }

    // Issues one function call as a program would: the function number in AX, arguments in BX, CX
    // and DX, the handler address through the segment registers. The registers come back as the
    // driver left them, so an argument that returns unchanged shows that the driver did not write
    // there.
    REGS call(MouseDriver& d, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
              MouseEventProc proc = nullptr) {
        REGS r{};
        r.x.ax = ax;
        r.x.bx = bx;
        r.x.cx = cx;
        r.x.dx = dx;
        SREGS s{};
        s.es_proc = proc;
        d.interrupt(r, s);
        return r;
    }

    void deliver_all(MouseDriver& d) {
        while (d.event_pending())
            d.deliver_one();
    }
};

TEST_F(MouseDriverTest, ResetReportsInstalledDriverAndRestoresDefaults) {
    MouseDriver d(true);
    // Narrows the columns and installs a handler, so that the reset has something to undo.
    call(d, 0x07, 0, 0, 100);
    call(d, 0x0C, 0, 0x1F, 0, record);
    REGS r = call(d, 0x00);
    EXPECT_EQ(r.x.ax, 0xFFFF);
    EXPECT_EQ(r.x.bx, MouseDriver::kButtons);
    EXPECT_FALSE(d.cursor_shown());

    // Full default range again, pointer in the middle, no handler.
    r = call(d, 0x03);
    // The middle of 640 columns by 200 rows.
    EXPECT_EQ(r.x.cx, 320);
    EXPECT_EQ(r.x.dx, 100);
    // Far past both maxima, so the next reading shows the limits in force: 639 and not the 100 set
    // before the reset.
    d.host_input(1000, 1000, 1);
    EXPECT_FALSE(d.event_pending());
    r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 639);
    EXPECT_EQ(r.x.dx, 199);
    EXPECT_EQ(r.x.bx, 1);
}

TEST_F(MouseDriverTest, AbsentDriverAnswersNothing) {
    MouseDriver d(false);
    EXPECT_FALSE(d.installed());
    // The odd value in BX is a marker. It must survive, while AX turns to 0.
    REGS r = call(d, 0x00, 0x1234);
    EXPECT_EQ(r.x.ax, 0); // status: not installed
    EXPECT_EQ(r.x.bx, 0x1234);
    call(d, 0x0C, 0, 0x1F, 0, record);
    d.host_input(10, 10, 1);
    EXPECT_FALSE(d.event_pending());
    r = call(d, 0x03, 0x1111, 0x2222, 0x3333);
    EXPECT_EQ(r.x.bx, 0x1111);
    EXPECT_EQ(r.x.cx, 0x2222);
    EXPECT_EQ(r.x.dx, 0x3333);
    r = call(d, 0x24, 0x4444, 0x5555);
    EXPECT_EQ(r.x.bx, 0x4444);
    EXPECT_EQ(r.x.cx, 0x5555);
}

TEST_F(MouseDriverTest, VersionTypeAndInterruptLine) {
    MouseDriver d(true);
    REGS r = call(d, 0x24);
    EXPECT_EQ(r.x.bx, MouseDriver::kVersion);
    EXPECT_EQ(r.h.ch, MouseDriver::kType);
    EXPECT_EQ(r.h.cl, MouseDriver::kIrq);
}

TEST_F(MouseDriverTest, ShowAndHideCountLikeADriver) {
    MouseDriver d(true);
    EXPECT_FALSE(d.cursor_shown());
    // The results fit a counter that starts at -1, shows the cursor at 0 and never rises above it.
    // The calls below take it through 0, 0, -1, -2, -1 and 0.
    call(d, 0x01);
    EXPECT_TRUE(d.cursor_shown());
    call(d, 0x01); // never above "shown"
    call(d, 0x02);
    EXPECT_FALSE(d.cursor_shown());
    call(d, 0x02);
    call(d, 0x01);
    EXPECT_FALSE(d.cursor_shown()); // two hides need two shows
    call(d, 0x01);
    EXPECT_TRUE(d.cursor_shown());
}

TEST_F(MouseDriverTest, ColumnsAreHalfPixels) {
    MouseDriver d(true);
    call(d, 0x07, 0, 0, 2 * 376);
    call(d, 0x08, 0, 0, 564);
    // Host x is doubled into a column and host y is taken as the row: (100, 50) reads as (200,
    // 50).
    d.host_input(100, 50, 0);
    REGS r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 200);
    EXPECT_EQ(r.x.dx, 50);
    d.host_input(375, 563, 0);
    r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 750);
    EXPECT_EQ(r.x.dx, 563);
}

TEST_F(MouseDriverTest, RangesAreEnforced) {
    struct Case {
        uint16_t hmin, hmax, vmin, vmax;
        int x, y;
        uint16_t column, row;
    };
    // Limits are in driver columns, so x is doubled before it is clamped: 500 becomes 1000 and
    // then 752, and 150 becomes 300 and then 201. Doubling 2000000000 does not fit a 32-bit int,
    // yet the result must still be the right edge. In the last case 0xFFF6 is -10, so x = -3 gives
    // -6, which is inside the range and reads back as 0xFFFA.
    const Case cases[] = {
        {0, 752, 0, 564, 376, 564, 752, 564},    // the edges themselves
        {0, 752, 0, 564, 500, 900, 752, 564},    // past the edges
        {0, 752, 0, 564, -5, -7, 0, 0},          // left of and above the screen
        {752, 0, 564, 0, 500, 900, 752, 564},    // swapped: taken in either order
        {100, 200, 40, 60, 10, 10, 100, 40},     // below a raised minimum
        {100, 201, 40, 60, 150, 50, 201, 50},    // an odd maximum clamps to odd
        {0, 639, 0, 199, 2000000000, 0, 639, 0}, // a far-off host coordinate
        {0xFFF6, 10, 0, 199, -3, 0, 0xFFFA, 0},  // signed minimum
    };
    for (const Case& c : cases) {
        MouseDriver d(true);
        call(d, 0x07, 0, c.hmin, c.hmax);
        call(d, 0x08, 0, c.vmin, c.vmax);
        d.host_input(c.x, c.y, 0);
        REGS r = call(d, 0x03);
        EXPECT_EQ(r.x.cx, c.column) << c.hmin << ".." << c.hmax << " x " << c.x;
        EXPECT_EQ(r.x.dx, c.row) << c.vmin << ".." << c.vmax << " y " << c.y;
    }
}

TEST_F(MouseDriverTest, SetPositionAndNewRangesClampWithoutEvents) {
    MouseDriver d(true);
    call(d, 0x0C, 0, 0x7F, 0, record);
    // Function 4 takes driver columns, which are not doubled; only the range limits them.
    call(d, 0x04, 0, 1000, 1000);
    REGS r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 639);
    EXPECT_EQ(r.x.dx, 199);
    call(d, 0x04, 0, 301, 77); // odd columns are kept
    r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 301);
    EXPECT_EQ(r.x.dx, 77);
    // A new range moves a pointer that lies outside it: column 301 drops to 200 and row 77 rises
    // to 80.
    call(d, 0x07, 0, 0, 200);
    call(d, 0x08, 0, 80, 90);
    r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 200);
    EXPECT_EQ(r.x.dx, 80);
    // The handler is installed with a full mask, but so far only the program has moved the
    // pointer, never the host.
    EXPECT_FALSE(d.event_pending());
}

TEST_F(MouseDriverTest, MickeyRatioIsAcceptedAndLeavesTheMappingAlone) {
    MouseDriver d(true);
    call(d, 0x0F, 0, 4, 8);
    d.host_input(10, 20, 0);
    REGS r = call(d, 0x03);
    EXPECT_EQ(r.x.cx, 20);
    EXPECT_EQ(r.x.dx, 20);
}

TEST_F(MouseDriverTest, HandlerMaskFilters) {
    using D = MouseDriver;
    // Each step is the complete state of the mouse, not a change. The driver finds the conditions
    // by comparing it with the state before.
    struct Step {
        int x, y;
        uint16_t buttons;
    };
    // From (0, 0) with no button: move; press left; release left; press right
    // while moving; release right; press and release middle; nothing new.
    const std::vector<Step> steps = {{5, 5, 0}, {5, 5, 1}, {5, 5, 0}, {6, 5, 2},
                                     {6, 5, 0}, {6, 5, 4}, {6, 5, 0}, {6, 5, 0}};
    struct Case {
        uint16_t mask;
        std::vector<uint16_t> conditions;
    };
    // The mask also trims the conditions passed on. The fourth step moves and presses right at
    // once: mask 0x1F gets both bits in one call, 0x01 only the movement, 0x08 only the press.
    const Case cases[] = {
        {0x1F,
         {D::kMoved, D::kLeftPressed, D::kLeftReleased, D::kMoved | D::kRightPressed,
          D::kRightReleased}},
        {0x01, {D::kMoved, D::kMoved}},
        {0x06, {D::kLeftPressed, D::kLeftReleased}},
        {0x08, {D::kRightPressed}},
        {0x60, {D::kMiddlePressed, D::kMiddleReleased}},
        {0x00, {}},
    };
    for (const Case& c : cases) {
        MouseDriver d(true);
        // Starts from a known corner, so that the first step to (5, 5) counts as a movement.
        call(d, 0x04, 0, 0, 0);
        call(d, 0x0C, 0, c.mask, 0, record);
        // SetUp runs once for the test, not for each mask.
        calls.clear();
        std::vector<uint16_t> got;
        for (const Step& s : steps) {
            d.host_input(s.x, s.y, s.buttons);
            deliver_all(d); // one at a time, so no movements merge
        }
        for (const Call& k : calls)
            got.push_back(k.conditions);
        EXPECT_EQ(got, c.conditions) << "mask " << c.mask;
    }
}

TEST_F(MouseDriverTest, EventsArriveInOrderWithTheirState) {
    MouseDriver d(true);
    call(d, 0x07, 0, 0, 752);
    call(d, 0x08, 0, 0, 564);
    call(d, 0x0C, 0, 0x1F, 0, record);
    d.host_input(10, 20, 0);
    d.host_input(10, 20, 1); // press
    d.host_input(30, 40, 1); // drag
    d.host_input(31, 41, 1); // drag on: merges with the waiting movement
    d.host_input(31, 41, 0); // release
    d.host_input(50, 60, 0);
    reentered = &d;
    deliver_all(d);
    // Six reports give five calls, because the movements to (30, 40) and (31, 41) become one at
    // column 62, row 41. Each call carries the state of its own event: the release still says 62,
    // 41 although the pointer has since gone to column 100.
    const std::vector<Call> want = {
        {MouseDriver::kMoved, 0, 20, 20},  {MouseDriver::kLeftPressed, 1, 20, 20},
        {MouseDriver::kMoved, 1, 62, 41},  {MouseDriver::kLeftReleased, 0, 62, 41},
        {MouseDriver::kMoved, 0, 100, 60},
    };
    EXPECT_EQ(calls, want);
    EXPECT_FALSE(d.handler_running());
}

TEST_F(MouseDriverTest, NewHandlerOrMaskZeroDropsWaitingEvents) {
    MouseDriver d(true);
    call(d, 0x0C, 0, 0x1F, 0, record);
    d.host_input(10, 20, 0);
    EXPECT_TRUE(d.event_pending());
    // Mask zero removes the handler even though an address is given, and the waiting movement goes
    // with it.
    call(d, 0x0C, 0, 0, 0, record); // removed
    EXPECT_FALSE(d.event_pending());
    d.host_input(11, 20, 1);
    EXPECT_FALSE(d.event_pending());
    // With nothing waiting this must return without a call.
    d.deliver_one();
    EXPECT_TRUE(calls.empty());

    // A handler address of null calls nothing whatever the mask.
    call(d, 0x0C, 0, 0x1F, 0, nullptr);
    d.host_input(12, 20, 0);
    d.deliver_one();
    EXPECT_TRUE(calls.empty());
}

TEST_F(MouseDriverTest, QueueStaysBoundedWhileNothingIsDelivered) {
    MouseDriver d(true);
    call(d, 0x0C, 0, 0x1F, 0, record);
    // The button changes with every report, so neighbouring events differ in more than position
    // and can't all merge into one movement. That puts far more than 256 events up against the
    // limit.
    for (int i = 0; i < 5000; ++i)
        d.host_input(i % 300, 0, static_cast<uint16_t>(i & 1));
    int n = 0;
    while (d.event_pending()) {
        d.deliver_one();
        ++n;
    }
    EXPECT_LE(n, 256);
    ASSERT_FALSE(calls.empty());
    // The newest state survives.
    EXPECT_EQ(calls.back().buttons, 1);
    // The last report has i = 4999: x is 199, the column 398 and the button bit 1. No x here
    // exceeds 299, so the default range clamps nothing.
    EXPECT_EQ(calls.back().column, 2 * (4999 % 300));
}

} // namespace
