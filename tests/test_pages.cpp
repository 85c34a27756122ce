// Pages, panning and the split screen of the Mode X library: the variables,
// the registers of the stand-in adapter, the order of the register writes
// against the retrace, and the frames the scan-out shows.

#include "machine.h"
#include "modex.h"
#include "pc.h"
#include "vga/vga.h"
#include "xdraw_helpers.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace xdraw;

// Line Compare as the three registers hold it.
int line_compare() {
    // Bit 8 of the value is bit 4 of register 07h and bit 9 is bit 6 of 09h. Both registers hold
    // other fields too, so the single bit is masked out before it is shifted into place. 2Bh in
    // 18h with only the 07h bit set gives 43 + 256 = 299.
    return vga().crtc_reg(0x18) | ((vga().crtc_reg(0x07) >> 4) & 1) << 8 |
           ((vga().crtc_reg(0x09) >> 6) & 1) << 9;
}

// A colour for every pixel of video memory seen with a row stride of
// `row_bytes` from offset `base`, so that a misplaced start shows.
uint8_t pattern(int x, int y, int salt = 0) {
    // One pixel sideways changes the colour by 1 and one row by 5, so a start that is off by one
    // either way shows a different index. The sum wraps at 256; pattern(13, 7) is 48. The salt
    // tells apart two pages filled with the same layout.
    return static_cast<uint8_t>(x + 5 * y + salt);
}

// Lays pixels out as unchained memory does: the low two bits of x choose the plane and x / 4 the
// byte within the row, so x = 13 lands in plane 1, byte 3. The cast keeps the offset within the
// 64K of a plane.
void fill_pattern(uint16_t base, uint16_t row_bytes, int rows, int salt = 0) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < row_bytes * 4; ++x)
            vga().set_plane_byte(x & 3, static_cast<uint16_t>(base + y * row_bytes + x / 4),
                                 pattern(x, y, salt));
}

pc::Frame render() {
    pc::Frame frame;
    vga().render(frame);
    return frame;
}

// Each test starts from a reset machine in mode 0, which has 80 bytes a row and 200 rows drawn on
// 400 scan lines. A failed assertion in SetUp keeps the test body from running on a wrong mode.
class Pages : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_machine();
        ASSERT_EQ(x_set_mode(0, 320), 320);
    }
};

TEST_F(Pages, SplitScreenInMode0) {
    // Set to 1 beforehand so that the check below proves a successful call clears the variable,
    // not merely leaves it alone.
    ErrorValue = 1;
    x_set_splitscreen(150);
    EXPECT_EQ(ErrorValue, 0);
    EXPECT_EQ(line_compare(), 299);
    EXPECT_EQ(vga().crtc_reg(0x18), 0x2B);
    EXPECT_EQ(vga().crtc_reg(0x07) & 0x10, 0x10);
    EXPECT_EQ(vga().crtc_reg(0x09) & 0x40, 0);
    EXPECT_EQ(vga().crtc_reg(0x09) & 0x1F, 1); // still two scan lines a row
    // Bit 5 of mode control stops pel panning at the split, so the band below it stays put while
    // the page above pans.
    EXPECT_EQ(vga().ac_reg(0x10) & 0x20, 0x20);
    EXPECT_EQ(vga().ac_reg(0x10) & 0xDF, 0x41); // the rest of mode control kept
    EXPECT_EQ(SplitScrnActive, 1);
    EXPECT_EQ(SplitScrnScanLine, 150u);
    EXPECT_EQ(SplitScrnVisibleHeight, 50u);
    EXPECT_EQ(SplitScrnOffs, 0u);
    // The 50 rows of the band occupy the first 50 * 80 = 4000 bytes of video memory, and page 0
    // begins right behind them. Without double buffering page 1 has the same offset.
    EXPECT_EQ(Page0_Offs, 4000u);
    EXPECT_EQ(Page1_Offs, 4000u);
    // The page takes all whole rows left behind the band: (65536 - 4000) / 80 = 769. Only 150 rows
    // of it are seen at once, so it can scroll down by 769 - 150 = 619.
    EXPECT_EQ(ScrnLogicalHeight, 769u);
    EXPECT_EQ(BottomClip, 769);
    EXPECT_EQ(MaxScrollY, 619);
    EXPECT_EQ(NonVisual_Offs, 16000u);
    EXPECT_EQ(vga().display_start(), 4000);
    EXPECT_EQ(vga().ac_reg(0x13), 0);
    EXPECT_TRUE(pc::Machine::get().interrupts_enabled());

    // Double buffering may follow a split but not precede it. Both pages now lie behind the band:
    // page 1 at 4000 + 200 * 80 = 20000, and free memory another 16000 bytes on, at 36000.
    EXPECT_EQ(x_set_doublebuffer(200), 200);
    EXPECT_EQ(ErrorValue, 0);
    EXPECT_EQ(DoubleBufferActive, 1u);
    EXPECT_EQ(VisiblePageIdx, 0u);
    EXPECT_EQ(VisiblePageOffs, 4000u);
    EXPECT_EQ(HiddenPageOffs, 20000u);
    EXPECT_EQ(Page1_Offs, 20000u);
    EXPECT_EQ(NonVisual_Offs, 36000u);
    EXPECT_EQ(ScrnLogicalHeight, 200u);
    EXPECT_EQ(BottomClip, 200);
    EXPECT_EQ(MaxScrollY, 50);
    EXPECT_EQ(vga().display_start(), 4000); // no register written

    // The flip exchanges the visible and hidden offsets, toggles the index and, unlike the call
    // before it, moves the display start.
    x_page_flip(0, 0);
    EXPECT_EQ(vga().display_start(), 20000);
    EXPECT_EQ(VisiblePageOffs, 20000u);
    EXPECT_EQ(HiddenPageOffs, 4000u);
    EXPECT_EQ(VisiblePageIdx, 1u);
    EXPECT_EQ(ErrorValue, 0);
}

TEST_F(Pages, MovingHidingAndShowingTheSplit) {
    x_set_splitscreen(150);

    ErrorValue = 1;
    // Only 50 rows are reserved in front of page 0. A split at row 100 would need 100 rows and
    // show page memory in the band, so the call returns without error and without effect.
    x_adjust_splitscreen(100); // above the split row: nothing changes
    EXPECT_EQ(ErrorValue, 0);
    EXPECT_EQ(line_compare(), 299);
    EXPECT_EQ(SplitScrnVisibleHeight, 50u);
    EXPECT_EQ(MaxScrollY, 619);

    x_adjust_splitscreen(170);
    // 2 * 170 - 1 = 339. The band shrinks to 200 - 170 = 30 rows, while the page keeps its 769
    // rows and its offset.
    EXPECT_EQ(line_compare(), 339);
    EXPECT_EQ(SplitScrnVisibleHeight, 30u);
    EXPECT_EQ(MaxScrollY, 769 - 170);
    EXPECT_EQ(SplitScrnScanLine, 150u); // the reserved area stays
    EXPECT_EQ(Page0_Offs, 4000u);

    ErrorValue = 1;
    x_hide_splitscreen();
    EXPECT_EQ(ErrorValue, 0);
    // Hiding moves the split to 2 * 200 - 1 = 399, the last visible scan line, so no row is left
    // below it. The whole screen now shows the page, which reduces the scroll range to 569.
    EXPECT_EQ(line_compare(), 399);
    EXPECT_EQ(SplitScrnVisibleHeight, 0u);
    EXPECT_EQ(MaxScrollY, 769 - 200);

    x_show_splitscreen();
    EXPECT_EQ(ErrorValue, 0);
    // Showing it again takes the row from SplitScrnScanLine, which moving and hiding left at 150,
    // and not the row 170 it was last adjusted to.
    EXPECT_EQ(line_compare(), 299);
    EXPECT_EQ(SplitScrnVisibleHeight, 50u);
    EXPECT_EQ(MaxScrollY, 619);
    EXPECT_EQ(vga().display_start(), 4000);
}

TEST_F(Pages, SplitAtRowZeroLiesBelowEveryScanLine) {
    x_set_splitscreen(0);
    EXPECT_EQ(line_compare(), 0x3FF);
    EXPECT_EQ(SplitScrnVisibleHeight, 200u);
    EXPECT_EQ(Page0_Offs, 16000u);
}

TEST_F(Pages, NegativeSplitRowCountsAsZero) {
    x_set_splitscreen(-20);
    EXPECT_EQ(SplitScrnScanLine, 0u);
    EXPECT_EQ(line_compare(), 0x3FF);
}

TEST_F(Pages, SplitScreenInMode5CountsRowsOnce) {
    ASSERT_EQ(x_set_mode(5, 320), 320);
    x_set_splitscreen(300);
    // Mode 5 has 400 rows with one scan line each, so the row number is used as it is, with
    // neither the doubling nor the subtraction of mode 0: 300 = 12Ch. The band of 100 rows puts
    // page 0 at 100 * 80 = 8000.
    EXPECT_EQ(line_compare(), 300);
    EXPECT_EQ(vga().crtc_reg(0x18), 0x2C);
    EXPECT_EQ(SplitScrnVisibleHeight, 100u);
    EXPECT_EQ(Page0_Offs, 8000u);
    EXPECT_EQ(vga().display_start(), 8000);
}

TEST_F(Pages, DoubleBufferHeightIsLimitedToHalfTheMemory) {
    // 64K hold 65536 / 80 = 819 whole rows, and half of that, rounded down, is 409. The request
    // for 1000 rows is cut to this height, which is also the return value; two such pages end at
    // 65440, still within 16 bits.
    EXPECT_EQ(x_set_doublebuffer(1000), 409);
    EXPECT_EQ(ScrnLogicalHeight, 409u);
    EXPECT_EQ(BottomClip, 409);
    EXPECT_EQ(VisiblePageOffs, 0u);
    EXPECT_EQ(Page1_Offs, 409u * 80);
    EXPECT_EQ(HiddenPageOffs, 409u * 80);
    EXPECT_EQ(NonVisual_Offs, static_cast<uint16_t>(2 * 409 * 80));
    EXPECT_EQ(MaxScrollY, 409 - 200);
}

TEST_F(Pages, StartAddressWithPelPanning) {
    ErrorValue = 1;
    x_set_start_addr(13, 7);
    EXPECT_EQ(ErrorValue, 0);
    // Seven rows of 80 bytes plus 13 / 4 = 3 bytes make 563 = 233h, split over the high and low
    // start registers. The remaining pixel, 13 & 3 = 1, goes into pel panning, which counts in
    // half pixels here and so holds 2.
    EXPECT_EQ(vga().display_start(), 563);
    EXPECT_EQ(vga().crtc_reg(0x0C), 0x02);
    EXPECT_EQ(vga().crtc_reg(0x0D), 0x33);
    EXPECT_EQ(vga().ac_reg(0x13), 2);
    EXPECT_EQ(PhysicalStartByteX, 3u);
    EXPECT_EQ(PhysicalStartPixelX, 0u); // only a page flip records these
    EXPECT_EQ(PhysicalStartY, 0u);
    EXPECT_TRUE(pc::Machine::get().interrupts_enabled());
    for (int x = 0; x < 4; ++x) {
        x_set_start_addr(static_cast<int16_t>(x), 0);
        EXPECT_EQ(vga().ac_reg(0x13), 2 * x);
    }
}

// Refused calls set ErrorValue 1 and touch neither variables nor registers.
struct Refusal {
    // The name labels a failure. The setup runs after the mode is set and has to succeed; the call
    // is the one that must be refused.
    const char* name;
    int16_t mode;
    std::function<void()> setup;
    std::function<void()> call;
};

// Gathers the library's variables so that one comparison covers them all. Signed ones are cast to
// the common word type, which keeps distinct values distinct. ErrorValue is left out because a
// refused call does change it.
std::vector<uint16_t> state_words() {
    return {CurrXMode,
            InGraphics,
            ScrnPhysicalByteWidth,
            ScrnPhysicalPixelWidth,
            ScrnPhysicalHeight,
            SplitScrnActive,
            DoubleBufferActive,
            SplitScrnScanLine,
            SplitScrnVisibleHeight,
            SplitScrnOffs,
            Page0_Offs,
            Page1_Offs,
            NonVisual_Offs,
            ScrnLogicalByteWidth,
            ScrnLogicalPixelWidth,
            ScrnLogicalHeight,
            static_cast<uint16_t>(MaxScrollX),
            static_cast<uint16_t>(MaxScrollY),
            VisiblePageIdx,
            VisiblePageOffs,
            HiddenPageOffs,
            static_cast<uint16_t>(TopClip),
            static_cast<uint16_t>(BottomClip),
            static_cast<uint16_t>(LeftClip),
            static_cast<uint16_t>(RightClip),
            PhysicalStartByteX,
            PhysicalStartPixelX,
            PhysicalStartY};
}

TEST(PagesRefusal, RefusedCallsChangeNothingButErrorValue) {
    const std::vector<Refusal> cases = {
        {"second split", 0, [] { x_set_splitscreen(150); }, [] { x_set_splitscreen(100); }},
        {"split after double buffering", 0, [] { x_set_doublebuffer(200); },
         [] { x_set_splitscreen(100); }},
        {"hide in mode 5", 5, [] { x_set_splitscreen(300); }, [] { x_hide_splitscreen(); }},
        {"show in mode 11", 11, [] { x_set_splitscreen(300); }, [] { x_show_splitscreen(); }},
        {"adjust in mode 6", 6, [] { x_set_splitscreen(300); }, [] { x_adjust_splitscreen(400); }},
        {"hide without split", 0, [] {}, [] { x_hide_splitscreen(); }},
        {"show without split", 4, [] {}, [] { x_show_splitscreen(); }},
        {"adjust without split", 1, [] {}, [] { x_adjust_splitscreen(200); }},
        {"second double buffer", 0, [] { x_set_doublebuffer(100); },
         [] { x_set_doublebuffer(50); }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        reset_machine();
        // Each case needs its own mode and a fresh machine, since one split or double buffer would
        // cause the refusal of the next. That is why this is not a test of the mode 0 fixture.
        ASSERT_GE(x_set_mode(c.mode, 0), 0);
        c.setup();
        ASSERT_EQ(ErrorValue, 0);
        const std::vector<uint16_t> before = state_words();
        // Tracing starts after the setup, so only the refused call is recorded. The trace holds
        // port reads as well as writes, so even waiting for a retrace before refusing would fail
        // the test.
        vga().clear_trace();
        vga().set_trace(true);
        c.call();
        vga().set_trace(false);
        EXPECT_EQ(ErrorValue, 1);
        EXPECT_EQ(state_words(), before);
        EXPECT_TRUE(vga().trace().empty()) << vga().trace().size() << " bus events";
    }
}

// The bus trace of one call, read for the order of register writes and
// Input Status 1 reads.
struct Step {
    // Attribute steps carry no index: port 3C0h takes index and data bytes in turn, and both
    // appear here as steps of their own.
    enum { Status, Crtc, Attr } kind;
    uint8_t index; // CRTC index
    uint8_t value;
};

// Reduces the trace to the events whose order matters. A write to the CRTC index port makes no
// step but is remembered for the data writes that follow, so 18h to 3D4h and 2Bh to 3D5h become
// one step {Crtc, 18h, 2Bh}.
std::vector<Step> register_steps(const std::vector<pc::BusEvent>& trace) {
    std::vector<Step> steps;
    uint8_t crtc_index = 0;
    for (const pc::BusEvent& e : trace) {
        if (e.kind == pc::BusEvent::PortRead && e.address == 0x3DA)
            steps.push_back({Step::Status, 0, e.value});
        else if (e.kind == pc::BusEvent::PortWrite && e.address == 0x3D4)
            crtc_index = e.value;
        else if (e.kind == pc::BusEvent::PortWrite && e.address == 0x3D5)
            steps.push_back({Step::Crtc, crtc_index, e.value});
        else if (e.kind == pc::BusEvent::PortWrite && e.address == 0x3C0)
            steps.push_back({Step::Attr, 0, e.value});
    }
    return steps;
}

// Returns the number of steps when nothing is found. Passing that result on as `from` is fine: the
// loop does not run and the same value comes back.
size_t find_crtc(const std::vector<Step>& steps, uint8_t index, size_t from = 0) {
    for (size_t i = from; i < steps.size(); ++i)
        if (steps[i].kind == Step::Crtc && steps[i].index == index)
            return i;
    return steps.size();
}

// The last status read before step `at`, or -1.
int status_before(const std::vector<Step>& steps, size_t at) {
    // The decrement happens inside the condition, so the search begins at the step before `at` and
    // ends cleanly at zero although the index is unsigned.
    for (size_t i = at; i-- > 0;)
        if (steps[i].kind == Step::Status)
            return steps[i].value;
    return -1;
}

TEST_F(Pages, RegisterGroupsAreWrittenAtTheirMomentsOfTheFrame) {
    vga().clear_trace();
    vga().set_trace(true);
    x_set_splitscreen(150);
    vga().set_trace(false);
    const std::vector<Step> steps = register_steps(vga().trace());

    // Line compare: after a wait for the start of a retrace, 18h then 07h, 09h.
    const size_t lc = find_crtc(steps, 0x18);
    ASSERT_LT(lc, steps.size());
    EXPECT_NE(status_before(steps, lc) & 0x08, 0);
    // A retrace bit that is set just before the write could belong to a retrace already under way.
    // Requiring an earlier read with the bit clear shows that the call waited for a new one to
    // begin.
    bool outside_retrace = false;
    for (size_t i = 0; i < lc; ++i)
        if (steps[i].kind == Step::Status && !(steps[i].value & 0x08))
            outside_retrace = true;
    EXPECT_TRUE(outside_retrace);
    const size_t overflow = find_crtc(steps, 0x07, lc);
    const size_t max_scan = find_crtc(steps, 0x09, overflow);
    // The three registers must follow each other with nothing in between, since a partly written
    // Line Compare puts the split on a wrong scan line.
    EXPECT_EQ(overflow, lc + 1);
    EXPECT_EQ(max_scan, lc + 2);

    // Start address: low then high while the display is active, the pel
    // panning in the retrace that follows.
    const size_t low = find_crtc(steps, 0x0D, max_scan);
    ASSERT_LT(low, steps.size());
    // Bit 0 is clear while pixels are being drawn. The adapter latches the start address at the
    // retrace, so writing both halves now lets them take effect together. With no status read at
    // all, -1 has the bit set and the check fails.
    EXPECT_EQ(status_before(steps, low) & 0x01, 0);
    EXPECT_EQ(find_crtc(steps, 0x0C, low), low + 1);
    // 33h is attribute register 13h with bit 5 set, which keeps the display on while the index is
    // written. The data byte must come next; it is 0 because the split leaves page 0 unpanned.
    size_t pel = steps.size();
    for (size_t i = low; i < steps.size(); ++i)
        if (steps[i].kind == Step::Attr && steps[i].value == 0x33) {
            pel = i;
            break;
        }
    ASSERT_LT(pel + 1, steps.size());
    EXPECT_NE(status_before(steps, pel) & 0x08, 0);
    EXPECT_EQ(steps[pel + 1].kind, Step::Attr);
    EXPECT_EQ(steps[pel + 1].value, 0);
}

TEST_F(Pages, RowsBelowTheSplitShowMemoryFromOffsetZero) {
    load_identifying_palette();
    fill_pattern(0, 80, 400);
    x_set_splitscreen(150);
    pc::Frame frame = render();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    for (int y = 0; y < 200; ++y) {
        // Page 0 starts at offset 4000, which is row 50 of the pattern, so screen row 0 shows
        // memory row 50. Screen row 150 is the first below the split and shows memory row 0.
        const int memory_row = y < 150 ? y + 50 : y - 150;
        for (int x : {0, 1, 2, 3, 161, 319})
            ASSERT_EQ(colour_index(frame.at(x, y)), pattern(x, memory_row))
                << "x " << x << " y " << y;
    }

    // Panning moves the page above the split; the band below keeps still.
    x_set_start_addr(13, 7);
    frame = render();
    for (int y : {0, 1, 77, 149})
        for (int x : {0, 1, 2, 3, 200, 306})
            ASSERT_EQ(colour_index(frame.at(x, y)), pattern(x + 13, y + 7 + 50))
                << "x " << x << " y " << y;
    for (int y : {150, 151, 199})
        for (int x : {0, 1, 2, 3, 319})
            ASSERT_EQ(colour_index(frame.at(x, y)), pattern(x, y - 150)) << "x " << x << " y " << y;

    x_hide_splitscreen();
    frame = render();
    // With the split gone the last row belongs to the panned page. Hiding leaves the start address
    // alone, so it shows memory row 199 + 7 + 50 = 256.
    EXPECT_EQ(colour_index(frame.at(0, 199)), pattern(13, 199 + 7 + 50));
}

TEST_F(Pages, StartAddressShowsThePagePixelTopLeft) {
    load_identifying_palette();
    fill_pattern(0, 80, 400);
    x_set_start_addr(13, 7);
    const pc::Frame frame = render();
    EXPECT_EQ(colour_index(frame.at(0, 0)), pattern(13, 7));
    // 306 is the last column to test: 306 + 13 = 319 is the end of a memory row, and pixels
    // further right would come from the next one.
    for (int y : {0, 5, 199})
        for (int x : {0, 1, 2, 3, 4, 250, 306})
            ASSERT_EQ(colour_index(frame.at(x, y)), pattern(x + 13, y + 7))
                << "x " << x << " y " << y;
}

TEST_F(Pages, PageFlipShowsTheOtherPage) {
    load_identifying_palette();
    ASSERT_EQ(x_set_doublebuffer(200), 200);
    ASSERT_EQ(HiddenPageOffs, 16000u);
    fill_pattern(0, 80, 200, 0);
    // The second page gets salt 100, so the same position has another colour on each page and a
    // flip that did not happen is noticed.
    fill_pattern(16000, 80, 200, 100);
    EXPECT_EQ(colour_index(render().at(5, 5)), pattern(5, 5, 0));

    x_page_flip(0, 0);
    EXPECT_EQ(VisiblePageIdx, 1u);
    EXPECT_EQ(vga().display_start(), 16000);
    pc::Frame frame = render();
    for (int y : {0, 100, 199})
        for (int x : {0, 3, 319})
            ASSERT_EQ(colour_index(frame.at(x, y)), pattern(x, y, 100));

    // Panning starts from the page shown.
    x_set_start_addr(4, 1);
    // Offsets count from the page now visible: 16000 plus one row of 80 plus 4 / 4 = 1 byte.
    EXPECT_EQ(vga().display_start(), 16000 + 80 + 1);
    EXPECT_EQ(colour_index(render().at(0, 0)), pattern(4, 1, 100));

    // The second flip returns to page 0 and positions it in the same call. Its start byte is 3 *
    // 80 + 8 / 4 = 242, and the pixel, row and byte position are recorded.
    x_page_flip(8, 3);
    EXPECT_EQ(VisiblePageIdx, 0u);
    EXPECT_EQ(VisiblePageOffs, 0u);
    EXPECT_EQ(HiddenPageOffs, 16000u);
    EXPECT_EQ(PhysicalStartPixelX, 8u);
    EXPECT_EQ(PhysicalStartY, 3u);
    EXPECT_EQ(PhysicalStartByteX, 2u);
    EXPECT_EQ(vga().display_start(), 3 * 80 + 2);
    frame = render();
    EXPECT_EQ(colour_index(frame.at(0, 0)), pattern(8, 3, 0));
    EXPECT_EQ(colour_index(frame.at(10, 20)), pattern(18, 23, 0));

    // Panning within the shown page keeps it shown.
    x_set_start_addr(1, 0);
    EXPECT_EQ(vga().display_start(), 0);
    EXPECT_EQ(vga().ac_reg(0x13), 2);
    EXPECT_EQ(colour_index(render().at(0, 0)), pattern(1, 0, 0));
}

TEST_F(Pages, PageFlipWithoutDoubleBufferingPansPageZero) {
    x_set_splitscreen(100);
    // With nothing to flip to, the call acts like x_set_start_addr: index and visible offset stay
    // 0, and of the recorded position only the byte column changes, to 6 / 4 = 1. Page 0 lies
    // behind 100 reserved rows, so the display starts at 8000 + 161, with (6 & 3) * 2 = 4 in pel
    // panning.
    x_page_flip(6, 2);
    EXPECT_EQ(ErrorValue, 0);
    EXPECT_EQ(VisiblePageIdx, 0u);
    EXPECT_EQ(VisiblePageOffs, 0u);
    EXPECT_EQ(PhysicalStartPixelX, 0u);
    EXPECT_EQ(PhysicalStartY, 0u);
    EXPECT_EQ(PhysicalStartByteX, 1u);
    EXPECT_EQ(vga().display_start(), Page0_Offs + 2 * 80 + 1);
    EXPECT_EQ(vga().ac_reg(0x13), 4);
}

} // namespace
