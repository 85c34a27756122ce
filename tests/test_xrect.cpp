// Rectangle fills, pattern fills, copies and shifts of the Mode X library,
// observed on the stand-in adapter: plane contents against a pixel model, the
// Map Mask in force for every byte written, and the register state left.

#include "dos/mouse_driver.h"
#include "pc.h"
#include "xdraw_helpers.h"

#include <algorithm>

using namespace xdraw;

namespace {

constexpr uint16_t ROW = 80; // bytes a row at a logical width of 320
// 19200 bytes, the offset just past a 320 by 240 page, since one address holds four pixels.
constexpr uint16_t PAGE1 = 320 / 4 * 240;

// Each test begins on a reset machine at 320 by 240. The width check matters because the expected
// addresses are computed from ROW, not from the library's variable.
class XRect : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_machine();
        ASSERT_EQ(x_set_mode(1, 320), 320);
        ASSERT_EQ(ScrnLogicalByteWidth, ROW);
        // Kept so that a fill, which has no use for the latches, can be shown to leave the
        // Graphics Controller index alone.
        gc_index_before = vga().read_port(0x3CE);
    }

    // Sequencer index 02h and, for routines that go through the latches,
    // Graphics Controller index 08h with the Bit Mask back at FFh.
    void expect_registers(bool latches) {
        // Reading 3C4h or 3CEh returns the selected index, not the data. Callers and later
        // routines may write Map Mask data without selecting it again, so index 02h has to survive
        // every routine.
        EXPECT_EQ(vga().read_port(0x3C4), 0x02);
        EXPECT_EQ(vga().gc_reg(8), 0xFF);
        EXPECT_EQ(vga().read_port(0x3CE), latches ? 0x08 : gc_index_before);
    }

    uint8_t gc_index_before = 0;
};

// The right and bottom edges are exclusive: 0 to 4 covers pixels 0 to 3. The coordinates are
// signed so that inverted rectangles can be given.
struct FillCase {
    const char* name;
    int16_t sx, sy, ex, ey;
    uint16_t base;
    uint16_t colour;
    std::vector<uint8_t> row_masks; // Map Mask of each byte of a row; empty: nothing drawn
};

// middle counts whole bytes between the two ends; the ends may be full bytes too.
std::vector<uint8_t> full_row(uint8_t left, int middle, uint8_t right) {
    std::vector<uint8_t> masks{left};
    masks.insert(masks.end(), middle, 0x0F);
    masks.push_back(right);
    return masks;
}

// Mask bit n stands for the pixel with x & 3 = n. For x from 1 to 13 the first byte takes pixels 1
// to 3 (0Eh), two bytes are whole, and the last takes 12 and 13 (03h). In the wrapping case, the
// first 16 bytes of row 0 lie at FFF0h to FFFFh and the rest continue from 0000h.
const std::vector<FillCase> fill_cases = {
    {"one whole byte", 0, 0, 4, 1, 0, 7, {0x0F}},
    {"inside one byte", 5, 0, 7, 1, 0, 7, {0x06}},
    {"across a byte edge", 3, 0, 5, 1, 0, 7, {0x08, 0x01}},
    {"partial ends, full middle", 1, 0, 14, 1, 0, 7, {0x0E, 0x0F, 0x0F, 0x03}},
    {"single pixel", 6, 3, 7, 4, 0, 9, {0x04}},
    {"ends on a byte edge", 2, 5, 12, 8, 0, 9, {0x0C, 0x0F, 0x0F}},
    {"start of a byte to its third pixel", 0, 2, 3, 6, 0, 9, {0x07}},
    {"whole screen", 0, 0, 320, 240, 0, 0x21, full_row(0x0F, 78, 0x0F)},
    {"second page", 17, 30, 50, 35, PAGE1, 0x44, full_row(0x0E, 7, 0x03)},
    {"colour keeps its low byte", 8, 8, 16, 9, 0, 0x1234, {0x0F, 0x0F}},
    {"wraps at the end of the window", 0, 0, 100, 2, 0xFFF0, 0x55, full_row(0x0F, 23, 0x0F)},
    {"zero width", 6, 7, 6, 20, 0, 3, {}},
    {"inverted width", 10, 5, 4, 9, 0, 3, {}},
    {"zero height", 3, 9, 30, 9, 0, 3, {}},
    {"inverted height", 3, 9, 30, 2, 0, 3, {}},
};

TEST_F(XRect, FillTable) {
    for (const FillCase& c : fill_cases) {
        SCOPED_TRACE(c.name);
        Planes expected = fill_background();
        // With an empty or inverted rectangle these loops do not run, so the model stays plain
        // background and any write at all fails the comparison.
        for (int y = c.sy; y < c.ey; ++y)
            for (int x = c.sx; x < c.ex; ++x)
                pixel(expected, c.base, ROW, x, y) = static_cast<uint8_t>(c.colour);

        Tracer tracer;
        x_rect_fill(c.sx, c.sy, c.ex, c.ey, c.base, c.colour);
        const TraceSummary s = tracer.finish();

        EXPECT_TRUE(same_planes(expected, snapshot()));
        EXPECT_EQ(s.reads, 0);
        const size_t rows = c.row_masks.empty() ? 0 : static_cast<size_t>(c.ey - c.sy);
        ASSERT_EQ(s.writes.size(), rows * c.row_masks.size());
        for (size_t i = 0; i < s.writes.size(); ++i) {
            // Taking the index modulo the row length requires the writes to come row by row, left
            // to right; another order with the same picture would fail.
            EXPECT_EQ(s.writes[i].map_mask, c.row_masks[i % c.row_masks.size()]) << "write " << i;
            EXPECT_EQ(s.writes[i].value, static_cast<uint8_t>(c.colour));
        }
        expect_registers(false);
        // The mask of the right-hand byte is what a fill leaves behind. Nothing is promised about
        // it when no pixel was drawn.
        if (!s.writes.empty()) {
            EXPECT_EQ(vga().seq_reg(2), c.row_masks.back());
        }
    }
}

TEST_F(XRect, FillChangesTheMapMaskAtMostThreeTimesARow) {
    Tracer tracer;
    // Pixels 1 to 318 need the masks 0Eh, 0Fh and 07h, so a row costs three changes for its 80
    // bytes. Going down the columns or setting a mask per byte would break the count.
    x_rect_fill(1, 0, 319, 37, 0, 5);
    const TraceSummary s = tracer.finish();
    EXPECT_EQ(s.map_mask_writes, 3 * 37);
    EXPECT_EQ(s.writes.size(), 80u * 37);
    EXPECT_LE(s.sequencer_index_writes, 1);
}

TEST_F(XRect, FillShowsOnTheRenderedScreen) {
    x_rect_fill(10, 20, 30, 40, 0, 4);
    pc::Frame frame;
    vga().render(frame);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    // The corner pixels (10, 20) and (29, 39) must be filled, while their outside neighbours are
    // not, which pins down the exclusive right and bottom edges on the displayed picture.
    const uint32_t inside = frame.at(10, 20);
    EXPECT_NE(inside, frame.at(9, 20));
    EXPECT_NE(inside, frame.at(10, 19));
    EXPECT_EQ(inside, frame.at(29, 39));
    EXPECT_NE(inside, frame.at(30, 39));
    EXPECT_NE(inside, frame.at(29, 40));
    EXPECT_GT(inside & 0xFF0000, 0u); // colour 4 of the BIOS palette is red
    EXPECT_EQ(inside & 0x00FFFF, 0u);
}

// The high digit tells the row (4 to 7) and the low digit the column (0 to 3), so a wrong pixel
// reveals which tile cell it came from.
const uint8_t pattern[16] = {0x40, 0x41, 0x42, 0x43, 0x50, 0x51, 0x52, 0x53,
                             0x60, 0x61, 0x62, 0x63, 0x70, 0x71, 0x72, 0x73};

// The routine stores the tile in the last four addresses of the window, one tile row per address
// and one column per plane, so a single read loads a whole tile row into the latches. Whatever a
// program keeps at FFFCh to FFFFh is lost.
void expect_pattern_buffer(Planes& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            expected[plane_index(c, static_cast<uint16_t>(0xFFFC + r))] = pattern[4 * r + c];
}

struct PatternCase {
    const char* name;
    int16_t sx, sy, ex, ey;
    uint16_t base;
};

TEST_F(XRect, PatternTable) {
    const PatternCase cases[] = {
        {"from row 2, across several bytes", 1, 2, 14, 9, 0},
        {"column 6 alone", 6, 0, 7, 1, 0},
        {"inside one byte", 3, 5, 5, 6, 0},
        {"whole screen", 0, 0, 320, 240, 0},
        {"second page", 5, 1, 23, 7, PAGE1},
        {"zero width", 6, 0, 6, 10, 0},
        {"inverted height", 0, 10, 40, 3, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.name);
        Planes expected = fill_background();
        // The tile is stored before the rectangle is examined, so the model includes it even for
        // the zero-width and inverted cases.
        expect_pattern_buffer(expected);
        // The tile cell comes from the page coordinates: pixel (6, 0) takes pattern[2], which is
        // 42h, even when it is the first pixel of the rectangle.
        for (int y = c.sy; y < c.ey; ++y)
            for (int x = c.sx; x < c.ex; ++x)
                pixel(expected, c.base, ROW, x, y) = pattern[(y & 3) * 4 + (x & 3)];

        Tracer tracer;
        x_rect_pattern(c.sx, c.sy, c.ex, c.ey, c.base, pattern);
        const TraceSummary s = tracer.finish();

        EXPECT_TRUE(same_planes(expected, snapshot()));
        const int rows = c.ex > c.sx && c.ey > c.sy ? c.ey - c.sy : 0;
        EXPECT_EQ(s.reads, rows); // one latch load a row
        expect_registers(true);
    }
}

TEST_F(XRect, PatternRowsFollowThePageGridFromAnyStart) {
    // Two fills that start in different rows and columns agree where they
    // overlap, because the tile belongs to the page, not to the rectangle.
    x_rect_pattern(2, 3, 40, 20, 0, pattern);
    Planes first = snapshot();
    // Repainting the background removes the first fill, so the overlap compared below can have
    // come only from the second.
    fill_background();
    x_rect_pattern(5, 6, 40, 20, 0, pattern);
    Planes second = snapshot();
    for (int y = 6; y < 20; ++y)
        for (int x = 5; x < 40; ++x)
            ASSERT_EQ(pixel(second, 0, ROW, x, y), pixel(first, 0, ROW, x, y)) << x << "," << y;
}

// The source's right and bottom edges are exclusive. src_w and dst_w are the pixel widths of the
// two images, from which each gets its own row step.
struct CopyCase {
    const char* name;
    int16_t sx, sy, ex, ey, dx, dy;
    uint16_t src_base, dst_base;
    int16_t src_w, dst_w;
};

TEST_F(XRect, CopyTable) {
    const CopyCase cases[] = {
        {"destination column rounded to its byte", 4, 0, 20, 5, 9, 100, 0, 0, 320, 320},
        {"narrow image to the page", 3, 1, 61, 9, 100, 50, 0xC000, 0, 64, 320},
        {"page to narrow image", 10, 10, 42, 30, 0, 0, 0, 0xC000, 320, 64},
        {"whole page to page", 0, 0, 320, 240, 0, 0, PAGE1, 0, 320, 320},
        {"one partial byte", 5, 3, 7, 4, 21, 7, 0, 0, 320, 320},
        {"two partial bytes", 3, 3, 5, 9, 200, 100, 0, 0, 320, 320},
        {"addresses wrap inside the window", 0, -1, 8, 2, 0, -1, 0, 0x100, -32768, -32768},
        {"zero width", 5, 3, 5, 9, 200, 100, 0, 0, 320, 320},
        {"inverted height", 5, 9, 30, 3, 200, 100, 0, 0, 320, 320},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Planes before = fill_background();
        Planes expected = before;
        // A width of -32768 becomes a step of E000h after the division by 4. Row -1 then lies at
        // 2000h, because addresses are reduced to 16 bits.
        const uint16_t src_row = static_cast<uint16_t>(c.src_w / 4);
        const uint16_t dst_row = static_cast<uint16_t>(c.dst_w / 4);
        // Latches move whole bytes, so a pixel cannot change plane and both columns are rounded
        // down to a multiple of 4. For sx = 4 and dx = 9 the shift is 8 - 4 = 4, and pixel 4 lands
        // at 8, not 9.
        const int shift = (c.dx / 4) * 4 - (c.sx / 4) * 4;
        for (int y = c.sy; y < c.ey; ++y)
            for (int x = c.sx; x < c.ex; ++x)
                pixel(expected, c.dst_base, dst_row, x + shift, c.dy + y - c.sy) =
                    pixel(before, c.src_base, src_row, x, y);

        Tracer tracer;
        x_cp_vid_rect(c.sx, c.sy, c.ex, c.ey, c.dx, c.dy, c.src_base, c.dst_base, c.src_w, c.dst_w);
        const TraceSummary s = tracer.finish();

        EXPECT_TRUE(same_planes(expected, snapshot()));
        EXPECT_EQ(static_cast<size_t>(s.reads), s.writes.size()); // one latch load a byte
        EXPECT_EQ(s.sequencer_index_writes, 0);                   // relies on the index being 02h
        expect_registers(true);
    }
}

TEST_F(XRect, CopyStepsRowsByEachImageWidth) {
    vga().clear_trace();
    vga().set_trace(true);
    x_cp_vid_rect(0, 0, 8, 3, 0, 0, 0x8000, 0, 64, 320);
    vga().set_trace(false);
    std::vector<uint16_t> reads, writes;
    for (const pc::BusEvent& e : vga().trace()) {
        if (e.kind == pc::BusEvent::MemRead)
            reads.push_back(e.address);
        else if (e.kind == pc::BusEvent::MemWrite)
            writes.push_back(e.address);
    }
    // A 64-pixel image advances 10h bytes per row while the page advances 80; using one step for
    // both would skew the copy.
    EXPECT_EQ(reads, (std::vector<uint16_t>{0x8000, 0x8001, 0x8010, 0x8011, 0x8020, 0x8021}));
    EXPECT_EQ(writes, (std::vector<uint16_t>{0, 1, 80, 81, 160, 161}));
}

// Here right and bottom belong to the rectangle, unlike the edges in the fill and copy cases.
struct ShiftCase {
    const char* name;
    int16_t left, top, right, bottom, dest_left, dest_top;
    uint16_t base;
};

TEST_F(XRect, ShiftTable) {
    const ShiftCase cases[] = {
        {"one byte right, overlapping", 0, 0, 3, 0, 4, 0, 0},
        {"down, overlapping", 8, 10, 40, 19, 8, 12, 0},
        {"up, overlapping", 8, 12, 40, 21, 8, 10, 0},
        {"left, overlapping", 16, 5, 60, 9, 8, 5, 0},
        {"right and down, overlapping", 8, 5, 60, 30, 16, 9, 0},
        {"left and up, overlapping", 16, 9, 60, 30, 8, 5, 0},
        {"right and up, overlapping", 8, 9, 60, 30, 20, 5, 0},
        {"apart, destination low bits ignored", 0, 0, 7, 3, 103, 50, 0},
        {"on the second page", 4, 4, 35, 12, 0, 0, PAGE1},
        {"bottom above top", 0, 10, 40, 5, 8, 0, 0},
        {"right far left of left", 40, 0, 20, 5, 8, 0, 0},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        Planes before = fill_background();
        Planes expected = before;
        const int s = c.left / 4;
        const int d = c.dest_left / 4;
        // The right edge is rounded up and its byte included, so the span can be wider than the
        // pixels asked for: left 0 and right 3 give 6 / 4 - 0 + 1 = 2 bytes. Left 40 and right 20
        // give -4, and nothing moves.
        const int width = (c.right + 3) / 4 - s + 1;
        const int rows = c.bottom - c.top + 1;
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < width; ++b)
                for (int p = 0; p < 4; ++p) {
                    // The source comes from the untouched snapshot, so an overlapping shift must
                    // end as if the block had first been copied elsewhere.
                    const auto from = static_cast<uint16_t>(c.base + (c.top + r) * ROW + s + b);
                    const auto to = static_cast<uint16_t>(c.base + (c.dest_top + r) * ROW + d + b);
                    expected[plane_index(p, to)] = before[plane_index(p, from)];
                }

        Tracer tracer;
        x_shift_rect(c.left, c.top, c.right, c.bottom, c.dest_left, c.dest_top, c.base);
        const TraceSummary t = tracer.finish();

        EXPECT_TRUE(same_planes(expected, snapshot()));
        EXPECT_EQ(static_cast<size_t>(t.reads), t.writes.size());
        for (const MaskedWrite& w : t.writes)
            ASSERT_EQ(w.map_mask, 0x0F);
        expect_registers(true);
        // Checked for the empty cases as well: the routine opens all planes even if it then moves
        // nothing.
        EXPECT_EQ(vga().seq_reg(2), 0x0F);
    }
}

TEST_F(XRect, ShiftMovesRowsOf256BytesAndMore) {
    // 326 bytes a row: a span of 301 bytes, moved two bytes to the right.
    ASSERT_EQ(x_set_mode(0, 1304), 1304);
    const uint16_t row = ScrnLogicalByteWidth;
    Planes before = fill_background();
    Planes expected = before;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 301; ++b)
            for (int p = 0; p < 4; ++p)
                expected[plane_index(p, static_cast<uint16_t>((5 + r) * row + 2 + b))] =
                    before[plane_index(p, static_cast<uint16_t>((5 + r) * row + b))];
    x_shift_rect(0, 5, 1199, 7, 8, 5, 0);
    EXPECT_TRUE(same_planes(expected, snapshot()));
}

TEST_F(XRect, ShiftRightMovesTheLastByteFirst) {
    fill_background();
    const Planes before = snapshot();
    Tracer tracer;
    x_shift_rect(0, 0, 3, 0, 4, 0, 0);
    const TraceSummary t = tracer.finish();
    ASSERT_EQ(t.writes.size(), 2u);
    // Bytes 0 and 1 go to 1 and 2. Writing offset 1 first would destroy the source of offset 2
    // before it was read.
    EXPECT_EQ(t.writes[0].offset, 2);
    EXPECT_EQ(t.writes[1].offset, 1);
    Planes after = snapshot();
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixel(after, 0, ROW, x + 4, 0), before[plane_index(x & 3, x / 4)]) << x;
}

TEST_F(XRect, ShiftDownStartsAtTheBottomRow) {
    vga().clear_trace();
    vga().set_trace(true);
    x_shift_rect(0, 10, 7, 19, 0, 12, 0);
    vga().set_trace(false);
    const auto& trace = vga().trace();
    const auto first_read = std::find_if(trace.begin(), trace.end(), [](const pc::BusEvent& e) {
        return e.kind == pc::BusEvent::MemRead;
    });
    ASSERT_NE(first_read, trace.end());
    // Rows 10 to 19 move to 12 to 21. Starting at the top would overwrite row 12 before it was
    // read, so the first latch load has to come from row 19.
    EXPECT_EQ(first_read->address, 19 * ROW);
}

// ---- String instructions on the bus ---------------------------------------------

// The routines move whole bytes with string stores and moves; a mouse event
// waiting at their start still comes in at the first byte's interrupt point,
// and its handler's Map Mask then decides the rest, as on the processor.
int string_handler_calls = 0;
// The arguments are ignored; what matters is the side effect on the Map Mask, which the
// interrupted routine does not set again.
void narrowing_handler(uint16_t, uint16_t, uint16_t, uint16_t) {
    ++string_handler_calls;
    outpw(0x3C4, 0x0102); // Map Mask: plane 0 only
}

TEST_F(XRect, StringInstructionsLetAWaitingEventInAtTheirFirstByte) {
    REGS r{};
    // Function 00h of INT 33h resets the mouse driver and returns FFFFh when one is present.
    // Function 0Ch then installs the handler, with CX choosing the events that call it.
    r.x.ax = 0x0000;
    int86(0x33, &r, &r);
    ASSERT_EQ(r.x.ax, 0xFFFF);
    SREGS segs{nullptr, narrowing_handler};
    r.x.ax = 0x000C;
    r.x.cx = 0x001F;
    int86x(0x33, &r, &r, &segs);
    string_handler_calls = 0;
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "fill");
        fill_background();
        // Opens all planes again, because the handler left just plane 0 enabled in the previous
        // pass.
        outpw(0x3C4, 0x0F02);
        if (copy)
            outpw(0x3CE, 0x0008); // Bit Mask 00h: through the latches
        const Planes before = snapshot();
        // The position differs between the passes, 10 and then 20, so that the second input is
        // again a movement and raises an event.
        pc::Machine::get().mouse().host_input(copy ? 20 : 10, 10, 0);
        if (copy)
            vmem_copy(100, 10, 8);
        else
            vmem_fill(100, 0x77, 8);
        EXPECT_EQ(string_handler_calls, copy ? 2 : 1);
        const Planes after = snapshot();
        for (uint16_t o = 100; o < 108; ++o) {
            // The copy reads from offset 10 and writes to 100, so the source of address o is o -
            // 90.
            const uint8_t plane0 =
                copy ? before[plane_index(0, static_cast<uint16_t>(o - 90))] : uint8_t{0x77};
            EXPECT_EQ(after[plane_index(0, o)], plane0) << o;
            // Planes 1 to 3 must be unchanged even at offset 100, which shows that the handler ran
            // before the first byte was stored and not after it.
            for (int p = 1; p < 4; ++p)
                EXPECT_EQ(after[plane_index(p, o)], before[plane_index(p, o)]) << p << " " << o;
        }
        // Puts the Bit Mask back to FFh; with 00h still in force, the next CPU writes would store
        // latch contents instead of their data.
        outpw(0x3CE, 0xFF08);
    }
}

} // namespace
