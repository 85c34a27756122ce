// Mode setting and screen geometry of the Mode X library, observed on the
// stand-in adapter: the screen state variables, the registers left behind and
// what the scan-out shows.

#include "machine.h"
#include "modex.h"
#include "pc.h"
#include "pc_host.h"
#include "support.h"
#include "vga/vga.h"
#include "xdraw_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace xdraw;

// Mode X keeps four neighbouring pixels at one address, one in each plane, so x & 3 picks the
// plane and x / 4 the byte. With 80-byte rows, (319, 199) goes to plane 3 at 199 * 80 + 79 =
// 15999. The row stride is read from the library's variable, so a mode must have been set first.
// The call leaves that single plane selected, and it ignores the display start.
void put_pixel(int x, int y, uint8_t colour) {
    x_select_default_plane(static_cast<uint8_t>(x & 3));
    vmem_write(static_cast<uint16_t>(y * ScrnLogicalByteWidth + x / 4), colour);
}

class XMain : public ::testing::Test {
  protected:
    void SetUp() override { reset_machine(); }
};

// Height counts rows of pixels, not scan lines; doubled tells the two apart. A misc of 0 is a
// marker in this table and not a register value to compare with.
struct ModeCase {
    int16_t mode;
    uint16_t width, height;
    uint8_t misc;  // 0: mode 13h's 63h stays
    bool doubled;  // every row on two scan lines
    bool protects; // writes CRTC 11h, so 00h-07h end write-protected again
};

const ModeCase mode_cases[] = {
    {0, 320, 200, 0x00, true, false},  {1, 320, 240, 0xE3, true, true},
    {2, 360, 200, 0xE7, true, false},  {3, 360, 240, 0xE7, true, true},
    {4, 376, 282, 0xE7, true, true},   {5, 320, 400, 0xE3, false, false},
    {6, 320, 480, 0xE3, false, true},  {7, 360, 400, 0xE7, false, false},
    {8, 360, 480, 0xE7, false, true},  {9, 360, 360, 0xE7, false, true},
    {10, 376, 308, 0xE7, false, true}, {11, 376, 564, 0xE7, false, true},
};

// Every mode, set at its physical width: the variables, the registers left
// for the other routines, and a frame of exactly the mode's size in which
// pixels drawn at the corners appear where they were drawn.
TEST_F(XMain, EveryModeShowsItsSizeAndSetsItsVariables) {
    // SetUp runs once per test and not once per table entry, so the loop resets the machine itself
    // and no mode inherits registers or variables from the one before.
    for (const ModeCase& c : mode_cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        reset_machine();
        // A width of 0 asks for the physical width, and the return value is the logical width in
        // pixels that was really set.
        ASSERT_EQ(x_set_mode(c.mode, 0), static_cast<int16_t>(c.width));

        EXPECT_EQ(CurrXMode, static_cast<uint16_t>(c.mode));
        EXPECT_EQ(InGraphics, 1);
        EXPECT_EQ(ScrnPhysicalPixelWidth, c.width);
        EXPECT_EQ(ScrnPhysicalByteWidth, c.width / 4);
        EXPECT_EQ(ScrnPhysicalHeight, c.height);
        EXPECT_EQ(ScrnLogicalPixelWidth, c.width);
        EXPECT_EQ(ScrnLogicalByteWidth, c.width / 4);
        // The division is of 65535, not 65536, and rounds down: 80-byte rows give 819 and 94-byte
        // rows give 697.
        EXPECT_EQ(ScrnLogicalHeight, 65535 / (c.width / 4));
        // The initial clip rectangle spans the whole logical screen, not just the visible part.
        // Its right edge is held in bytes, so a 320-pixel mode gives 80.
        EXPECT_EQ(BottomClip, static_cast<int16_t>(ScrnLogicalHeight));
        EXPECT_EQ(RightClip, static_cast<int16_t>(c.width / 4));
        EXPECT_EQ(MaxScrollX, 0);
        EXPECT_EQ(MaxScrollY, static_cast<int16_t>(ScrnLogicalHeight - c.height));
        // The first offset past the visible rows, where off-screen memory starts: 80 * 200 = 16000
        // in mode 0 and 94 * 564 = 53016 in mode 11.
        EXPECT_EQ(NonVisual_Offs, static_cast<uint16_t>(c.width / 4 * c.height));
        EXPECT_EQ(ErrorValue, 0);
        EXPECT_EQ(SplitScrnActive, 0);
        EXPECT_EQ(DoubleBufferActive, 0u);
        EXPECT_EQ(Page0_Offs, 0u);
        EXPECT_EQ(VisiblePageOffs, 0u);

        EXPECT_EQ(vga().misc_output(), c.misc ? c.misc : 0x63);
        EXPECT_EQ(vga().seq_reg(4), 0x06);            // chain-4 off
        EXPECT_EQ(vga().seq_reg(0), 0x03);            // out of reset
        // Reading the sequencer's index port gives back the index last selected. With 2 left
        // there, a write to the data port alone reaches the Map Mask. These register checks must
        // come before put_pixel, which narrows the mask to one plane.
        EXPECT_EQ(vga().read_port(0x3C4), 0x02);      // Map Mask selected
        EXPECT_EQ(vga().seq_reg(2), 0x0F);            // all planes
        EXPECT_EQ(vga().gc_reg(8), 0xFF);             // Bit Mask
        EXPECT_EQ(vga().gc_reg(5) & 0x03, 0);         // write mode 0
        // The Offset register counts words, so it holds half the byte width: 320 pixels are 80
        // bytes and give 40.
        EXPECT_EQ(vga().crtc_reg(0x13), c.width / 8); // Offset
        EXPECT_EQ(vga().crtc_reg(0x14), 0x00);
        EXPECT_EQ(vga().crtc_reg(0x17), 0xE3);
        // Bit 7 of CRTC 11h is the write protection itself, so only that bit is compared.
        EXPECT_EQ(vga().crtc_reg(0x11) & 0x80, c.protects ? 0x80 : 0);
        EXPECT_EQ(vga().display_start(), 0);
        EXPECT_TRUE(pc::Machine::get().interrupts_enabled());

        // The rendered frame holds colours, so the palette is loaded to let colour_index lead from
        // a colour back to the number that was drawn.
        load_identifying_palette();
        const int w = c.width, h = c.height;
        // All the widths are multiples of four, so the left corners lie in plane 0 and the right
        // corners in plane 3. A wrong stride or a wrong plane order would move at least one of
        // them.
        put_pixel(0, 0, 10);
        put_pixel(w - 1, 0, 20);
        put_pixel(0, h - 1, 30);
        put_pixel(w - 1, h - 1, 40);
        // Half of each width is again a multiple of four, so this pixel is in plane 1 and its left
        // neighbour, in plane 0, has the same address. The neighbour is expected to stay 0 below,
        // which shows that the write reached one plane only.
        put_pixel(w / 2 + 1, h / 2, 50);
        pc::Frame frame;
        vga().render(frame);
        // Asserted rather than expected, because the lookups that follow use coordinates derived
        // from w and h.
        ASSERT_EQ(frame.width, w);
        ASSERT_EQ(frame.height, h);
        EXPECT_EQ(colour_index(frame.at(0, 0)), 10);
        EXPECT_EQ(colour_index(frame.at(w - 1, 0)), 20);
        EXPECT_EQ(colour_index(frame.at(0, h - 1)), 30);
        EXPECT_EQ(colour_index(frame.at(w - 1, h - 1)), 40);
        EXPECT_EQ(colour_index(frame.at(w / 2 + 1, h / 2)), 50);
        EXPECT_EQ(colour_index(frame.at(w / 2, h / 2)), 0);
        EXPECT_EQ(colour_index(frame.at(1, 1)), 0);

        // render gives one row per pixel row, while render_scanlines keeps the repeated lines:
        // mode 0 has 200 rows on 400 lines, mode 5 has 400 rows on 400 lines.
        pc::Frame lines;
        vga().render_scanlines(lines);
        EXPECT_EQ(lines.height, c.doubled ? 2 * h : h);
        EXPECT_EQ(lines.width, w);
    }
}

// The asked width is in pixels and byte_width is what the library should settle on. The other
// columns follow from it: rows are 65535 / byte_width, and the scroll limits are the logical size
// less the physical size.
struct WidthCase {
    const char* name;
    int16_t mode, asked;
    uint16_t byte_width, logical_height;
    int16_t max_scroll_x, max_scroll_y;
    uint16_t non_visual;
};

// Byte widths come out even because the Offset register counts words, so 644 pixels (161 bytes)
// become 160 bytes. The upper limit comes from the mode's height: 65535 / 200 is 327, rounded down
// to 326 bytes or 1304 pixels, which leaves 201 rows. For 564 rows the same steps give 116 bytes,
// and 116 * 564 = 65424.
const WidthCase width_cases[] = {
    {"utility's screen", 11, 94, 94, 697, 0, 133, 53016},
    {"zero asks for the physical width", 0, 0, 80, 819, 0, 619, 16000},
    {"negative counts as too small", 0, -320, 80, 819, 0, 619, 16000},
    {"644 rounds down to 640", 0, 644, 160, 409, 320, 209, 32000},
    {"512 leaves 65535 div 128 rows", 0, 512, 128, 511, 192, 311, 25600},
    {"widest width that fits 200 rows", 0, 1304, 326, 201, 984, 1, 65200},
    // Too wide for the visible height, or for the Offset register: the widest
    // width that still fits the mode.
    {"just too wide for 200 rows", 0, 1312, 326, 201, 984, 1, 65200},
    {"2040, the Offset register's last value", 0, 2040, 326, 201, 984, 1, 65200},
    {"2048", 0, 2048, 326, 201, 984, 1, 65200},
    {"largest 16-bit width", 0, 32767, 326, 201, 984, 1, 65200},
    {"too wide for 564 rows", 11, 1000, 116, 564, 88, 0, 65424},
    {"exactly as wide as 480 rows allow", 6, 544, 136, 481, 224, 1, 65280},
};

TEST_F(XMain, LogicalWidth) {
    for (const WidthCase& c : width_cases) {
        SCOPED_TRACE(c.name);
        reset_machine();
        const int16_t result = x_set_mode(c.mode, c.asked);
        EXPECT_EQ(result, static_cast<int16_t>(c.byte_width * 4));
        EXPECT_EQ(ScrnLogicalByteWidth, c.byte_width);
        EXPECT_EQ(ScrnLogicalPixelWidth, c.byte_width * 4);
        EXPECT_EQ(RightClip, static_cast<int16_t>(c.byte_width));
        EXPECT_EQ(vga().crtc_reg(0x13), c.byte_width / 2);
        EXPECT_EQ(ScrnLogicalHeight, c.logical_height);
        EXPECT_EQ(BottomClip, static_cast<int16_t>(c.logical_height));
        EXPECT_EQ(MaxScrollX, c.max_scroll_x);
        EXPECT_EQ(MaxScrollY, c.max_scroll_y);
        // A logical screen shorter than the visible one would make this limit negative, so the
        // height cap on the width is checked here apart from the table's numbers.
        EXPECT_GE(MaxScrollY, 0);
        EXPECT_EQ(NonVisual_Offs, c.non_visual);
    }
}

// A wide logical screen: a pixel far to the right shows once the display
// starts there.
TEST_F(XMain, WideLogicalScreenIsScannedWithItsRowStride) {
    ASSERT_EQ(x_set_mode(0, 640), 640);
    load_identifying_palette();
    // With 160-byte rows this pixel lies at 3 * 160 + 100 = 580. Starting the display at x = 320
    // brings it to screen column 400 - 320 = 80.
    put_pixel(400, 3, 77);
    put_pixel(0, 4, 78);
    x_set_start_addr(320, 0);
    pc::Frame frame;
    vga().render(frame);
    EXPECT_EQ(colour_index(frame.at(80, 3)), 77);
    // Back at the origin, the pixel of row 4 lies at offset 640. A scan-out with the physical
    // stride of 80 bytes would show it on row 8 instead.
    x_set_start_addr(0, 0);
    vga().render(frame);
    EXPECT_EQ(colour_index(frame.at(0, 4)), 78);
}

TEST_F(XMain, RefusedModeLeavesVariablesZeroAndAdapterAlone) {
    // The first number past the last mode, a negative one and the largest 16-bit one. The machine
    // is not reset between them, so each later pass also shows that a mode can be set again after
    // a refusal.
    for (int16_t mode : {int16_t{12}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(mode);
        // A valid mode and a split screen first give the variables values other than zero, so the
        // zeros found later must have been written by the refused call.
        ASSERT_EQ(x_set_mode(1, 640), 640);
        x_set_splitscreen(100);
        ErrorValue = 1;
        std::vector<uint8_t> crtc_before;
        for (int i = 0; i <= 0x18; ++i)
            crtc_before.push_back(vga().crtc_reg(i));
        // Cleared just before recording starts, so an empty trace means that the refused call
        // caused no recorded bus event. The register comparison alone would miss a write that
        // stored the same value.
        vga().clear_trace();
        vga().set_trace(true);
        EXPECT_EQ(x_set_mode(mode, 320), -1);
        vga().set_trace(false);
        EXPECT_TRUE(vga().trace().empty());
        for (int i = 0; i <= 0x18; ++i)
            EXPECT_EQ(vga().crtc_reg(i), crtc_before[i]) << "CRTC " << i;
        // The flag drops to 0 although the adapter still holds the earlier mode's registers; it
        // follows the library's variables, not the hardware.
        EXPECT_EQ(InGraphics, 0);
        const uint16_t words[] = {CurrXMode,
                                  ScrnPhysicalByteWidth,
                                  ScrnPhysicalPixelWidth,
                                  ScrnPhysicalHeight,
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
                                  VisiblePageIdx,
                                  VisiblePageOffs,
                                  HiddenPageOffs,
                                  PhysicalStartByteX,
                                  PhysicalStartPixelX,
                                  PhysicalStartY};
        for (uint16_t w : words)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(ErrorValue, 0);
        EXPECT_EQ(SplitScrnActive, 0);
        EXPECT_EQ(MaxScrollX, 0);
        EXPECT_EQ(MaxScrollY, 0);
        EXPECT_EQ(TopClip, 0);
        EXPECT_EQ(BottomClip, 0);
        EXPECT_EQ(LeftClip, 0);
        EXPECT_EQ(RightClip, 0);
    }
}

// A new mode forgets the split screen, the pages and the clip rectangle.
TEST_F(XMain, SettingAModeStartsAfresh) {
    // The same mode is set twice with split, page, scroll and clip calls in between, so what
    // differs from a fresh start at the end can only be left over from those calls.
    ASSERT_EQ(x_set_mode(0, 320), 320);
    x_set_splitscreen(150);
    x_set_doublebuffer(200);
    x_page_flip(4, 2);
    x_set_cliprect(5, 6, 7, 8);
    ASSERT_EQ(x_set_mode(0, 320), 320);
    EXPECT_EQ(SplitScrnActive, 0);
    EXPECT_EQ(DoubleBufferActive, 0u);
    EXPECT_EQ(Page0_Offs, 0u);
    EXPECT_EQ(Page1_Offs, 0u);
    EXPECT_EQ(VisiblePageIdx, 0u);
    EXPECT_EQ(VisiblePageOffs, 0u);
    EXPECT_EQ(HiddenPageOffs, 0u);
    EXPECT_EQ(PhysicalStartPixelX, 0u);
    EXPECT_EQ(PhysicalStartY, 0u);
    EXPECT_EQ(PhysicalStartByteX, 0u);
    EXPECT_EQ(TopClip, 0);
    EXPECT_EQ(LeftClip, 0);
    // The clip limits return to the full logical screen, 65535 / 80 = 819 rows and 80 bytes, and
    // not to zero as after a refused mode.
    EXPECT_EQ(BottomClip, 819);
    EXPECT_EQ(RightClip, 80);
    EXPECT_EQ(NonVisual_Offs, 16000u);
    EXPECT_EQ(vga().display_start(), 0);
    // Mode 13h's line compare 3FFh and pel panning: no split, no shift.
    EXPECT_EQ(vga().crtc_reg(0x18), 0xFF);
    // Line compare has ten bits in three registers: the low eight in 18h, bit 8 in bit 4 of 07h
    // and bit 9 in bit 6 of 09h. All of them must be set to make 3FFh, which lies below the last
    // scan line.
    EXPECT_EQ(vga().crtc_reg(0x07) & 0x10, 0x10);
    EXPECT_EQ(vga().crtc_reg(0x09) & 0x40, 0x40);
    EXPECT_EQ(vga().ac_reg(0x10) & 0x20, 0);
    EXPECT_EQ(vga().ac_reg(0x13), 0);
}

TEST_F(XMain, SetModeClearsAllVideoMemory) {
    // Fills all 64K of each plane, far beyond the 90 * 240 = 21600 bytes that mode 3 shows, so
    // clearing just the visible part would fail. The counter is 32 bits wide because a 16-bit one
    // would wrap before reaching 10000h.
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; o += 1)
            vga().set_plane_byte(p, static_cast<uint16_t>(o), static_cast<uint8_t>(o * 7 + p));
    ASSERT_EQ(x_set_mode(3, 360), 360);
    int nonzero = 0;
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; ++o)
            nonzero += vga().plane_byte(p, static_cast<uint16_t>(o)) != 0;
    EXPECT_EQ(nonzero, 0);
}

// Counts the word stores of a clearing pass and checks that it begins right
// after a retrace ended.
TEST_F(XMain, TextModeClearsMemoryAfterARetraceAndSetsMode3) {
    ASSERT_EQ(x_set_mode(11, 94), 376);
    for (uint16_t o = 0; o < 1000; ++o)
        vmem_write(o, 0x55);
    vga().clear_trace();
    vga().set_trace(true);
    x_text_mode();
    vga().set_trace(false);

    const auto& trace = vga().trace();
    // The trace's size stands for "no store seen yet"; if none came, the status loop below would
    // run over the whole trace.
    size_t first_write = trace.size();
    int writes = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].kind == pc::BusEvent::MemWrite) {
            if (first_write == trace.size())
                first_write = i;
            ++writes;
            EXPECT_EQ(trace[i].value, 0);
        }
    }
    // Each word store appears as two byte events, so 65535 word stores give 131070.
    EXPECT_EQ(writes, 2 * 65535);
    // Status reads before the first store: in retrace, then out of it.
    int last_status = -1;
    // Bit 3 of port 3DAh is set during vertical retrace. Seeing it set at some point and clear in
    // the last read before the first store means the clearing began after a retrace had ended.
    bool saw_retrace = false;
    for (size_t i = 0; i < first_write; ++i) {
        if (trace[i].kind == pc::BusEvent::PortRead && trace[i].address == 0x3DA) {
            if (trace[i].value & 0x08)
                saw_retrace = true;
            last_status = trace[i].value;
        }
    }
    EXPECT_TRUE(saw_retrace);
    ASSERT_NE(last_status, -1);
    EXPECT_EQ(last_status & 0x08, 0);

    EXPECT_FALSE(vga().graphics_mode());
    // CRTC 01h holds the number of displayed columns less one, so 4Fh, or 79, means 80.
    EXPECT_EQ(vga().crtc_reg(0x01), 0x4F); // 80 columns
    // The variables keep describing the last graphics mode.
    EXPECT_EQ(InGraphics, 1);
    EXPECT_EQ(CurrXMode, 11u);
    EXPECT_EQ(ScrnLogicalByteWidth, 94u);
}

TEST_F(XMain, ClipRectangleIsStoredInOrder) {
    ASSERT_EQ(x_set_mode(0, 320), 320);
    ErrorValue = 1;
    // The arguments are left, top, right, bottom, and each axis is put in order by itself: 300 and
    // 10 change places, and so do 100 and 20.
    x_set_cliprect(300, 100, 10, 20);
    EXPECT_EQ(LeftClip, 10);
    EXPECT_EQ(RightClip, 300);
    EXPECT_EQ(TopClip, 20);
    EXPECT_EQ(BottomClip, 100);
    EXPECT_EQ(ErrorValue, 1); // not touched

    x_set_cliprect(1, 2, 3, 4);
    EXPECT_EQ(LeftClip, 1);
    EXPECT_EQ(TopClip, 2);
    EXPECT_EQ(RightClip, 3);
    EXPECT_EQ(BottomClip, 4);

    // Not tested against the screen; the difference is taken in 16 bits.
    x_set_cliprect(-5, 30000, 2000, -30000);
    EXPECT_EQ(LeftClip, -5);
    EXPECT_EQ(RightClip, 2000);
    // Both vertical values come back as they were passed. 30000 - (-30000) is 60000, which is
    // -5536 in 16 bits, so top counts as lying before bottom.
    EXPECT_EQ(TopClip, 30000); // 30000 - (-30000) wraps negative: exchanged
    EXPECT_EQ(BottomClip, -30000);
}

TEST_F(XMain, DefaultPlaneSelectsWritesAndReads) {
    ASSERT_EQ(x_set_mode(0, 320), 320);
    // Only the low two bits of the plane number count: 6 & 3 = 2. The Map Mask takes a bit per
    // plane, 1 << 2 = 4, while the Read Map register takes the number 2 itself.
    x_select_default_plane(6);
    EXPECT_EQ(vga().seq_reg(2), 0x04);
    EXPECT_EQ(vga().gc_reg(4), 2);
    EXPECT_EQ(vga().read_port(0x3C4), 0x02);
    vmem_write(100, 0xAB);
    EXPECT_EQ(vga().plane_byte(2, 100), 0xAB);
    for (int p : {0, 1, 3})
        EXPECT_EQ(vga().plane_byte(p, 100), 0);
    // Different bytes are put straight into two planes at one address, so the value read back
    // tells which plane the read came from.
    vga().set_plane_byte(1, 200, 0x11);
    vga().set_plane_byte(2, 200, 0x22);
    EXPECT_EQ(vmem_read(200), 0x22);
    x_select_default_plane(1);
    EXPECT_EQ(vga().seq_reg(2), 0x02);
    EXPECT_EQ(vmem_read(200), 0x11);
}

// Returns as a retrace begins, even when called inside one.
TEST_F(XMain, WaitVsyncReturnsAtTheStartOfARetrace) {
    ASSERT_EQ(x_set_mode(1, 320), 320);
    // Leaves any retrace already under way, so that the count taken next is followed by exactly
    // one new retrace in the first call.
    while (inp(0x3DA) & 0x08) {
    }
    const uint64_t before = vga().retraces();
    x_wait_vsync();
    EXPECT_EQ(vga().retraces(), before + 1);
    EXPECT_NE(inp(0x3DA) & 0x08, 0);
    x_wait_vsync(); // called during a retrace: waits for the next one
    EXPECT_EQ(vga().retraces(), before + 2);
    EXPECT_NE(inp(0x3DA) & 0x08, 0);
}

// The library's example program, headless: scripted through its four demos
// in every mode, ending at Esc; and at the end of its input.
TEST(ModexDemo, RunsEveryDemoInEveryModeFromAScript) {
    kit_test::TempDir dir;
    // File names in the script are relative, and the program runs in the temporary directory. Each
    // snapshot comes before the key that moves on, so the four pictures belong to the four demos
    // in turn.
    kit_test::write_text(dir / "tour.txt", "wait 20\nsnap d1.png\nkey Space\n"
                                           "wait 20\nsnap d2.png\nkey Space\n"
                                           "wait 20\nsnap d3.png\nkey Right\n"
                                           "wait 20\nsnap d4.png\nkey Esc\n");
    for (int mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const kit_test::RunResult run = kit_test::run_program(
            "modex_demo", {std::to_string(mode)}, dir.path(), {{"PC_SCRIPT", "tour.txt"}});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "");
        // A set of whole file contents drops equal pictures, so its size reaches four only if no
        // two snapshots match. A key press that failed to change the demo could therefore show up
        // here.
        std::set<std::vector<uint8_t>> shots;
        for (const char* name : {"d1.png", "d2.png", "d3.png", "d4.png"}) {
            ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
            shots.insert(kit_test::read_file(dir / name));
            // Without the removal, a snapshot missing in the next mode would go unnoticed, because
            // this mode's file would still be there.
            std::filesystem::remove(dir / name);
        }
        EXPECT_EQ(shots.size(), 4u); // four different pictures
    }
}

// The drawing demo's mouse cursor follows the pointer: the arrow in colour
// 15 (white) where the pointer is, transparent around it, and the picture
// back where it was before.
TEST(ModexDemo, MouseCursorFollowsThePointer) {
    kit_test::TempDir dir;
    // Mode 1 is 320 by 240, so the 14-row arrow fits at both places. x = 150 begins in plane 2 and
    // x = 40 in plane 0, which tries two alignments of the cursor to the planes.
    kit_test::write_text(dir / "mouse.txt", "wait 5\nmove 150 120\nwait 5\nsnap a.png\n"
                                            "move 40 200\nwait 5\nsnap b.png\nkey Esc\n");
    const kit_test::RunResult run =
        kit_test::run_program("modex_demo", {"1"}, dir.path(), {{"PC_SCRIPT", "mouse.txt"}});
    ASSERT_EQ(run.status, 0) << run.errors;
    pc::Frame a, b;
    std::string error;
    ASSERT_TRUE(pc::read_png((dir / "a.png").string(), a.width, a.height, a.pixels, error))
        << error;
    ASSERT_TRUE(pc::read_png((dir / "b.png").string(), b.width, b.height, b.pixels, error))
        << error;
    // One byte per row, with bit 0 as the leftmost pixel: 01h is a single dot at the pointer and
    // FFh a full row of eight. The last three rows are blank.
    const uint8_t arrow[14] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F,
                               0xFF, 0x1C, 0x3C, 0x7C, 0x00, 0x00, 0x00};
    constexpr uint32_t WHITE = 0xFFFFFF;
    int drawn = 0;
    for (int r = 0; r < 14; ++r)
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE("row " + std::to_string(r) + " pixel " + std::to_string(i));
            const bool set = arrow[r] & (1 << i);
            drawn += set;
            // The comparison works both ways: set bits must be white and clear bits must not be,
            // so a solid block around the arrow would fail.
            EXPECT_EQ(a.at(150 + i, 120 + r) == WHITE, set);
            EXPECT_EQ(b.at(40 + i, 200 + r) == WHITE, set);
            // Where the cursor was, the picture is back (the hue stripes there
            // rotate, so only whiteness is compared).
            EXPECT_NE(b.at(150 + i, 120 + r), WHITE);
        }
    // Guards the pattern itself: the first eight rows hold 1 to 8 pixels, 36 in all, and the next
    // three hold 3, 4 and 5.
    EXPECT_EQ(drawn, 48);
}

TEST(ModexDemo, EndsWhenInputEndsAndRefusesABadMode) {
    kit_test::TempDir dir;
    // No script and no keys are given, so the program has to stop by itself when its input ends
    // and still leave the requested snapshot.
    const kit_test::RunResult ended =
        kit_test::run_program("modex_demo", {"11"}, dir.path(), {{"PC_SNAPSHOT", "last.png"}});
    EXPECT_EQ(ended.status, 0) << ended.errors;
    EXPECT_TRUE(std::filesystem::exists(dir / "last.png"));

    // Here the keys come through standard input: two spaces to move through the demos, then 1Bh,
    // which is Esc.
    const kit_test::RunResult keys =
        kit_test::run_program("modex_demo", {"0"}, dir.path(), {}, "  \x1b");
    EXPECT_EQ(keys.status, 0) << keys.errors;

    // One past the range, below it, not a number, and a valid digit with something after it, so
    // accepting just the leading digits would fail. A refusal prints the usage line and still
    // exits with status 0.
    for (const char* bad : {"12", "-1", "one", "3x"}) {
        const kit_test::RunResult run = kit_test::run_program("modex_demo", {bad}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "usage: modex_demo [mode 0-11]\n") << bad;
    }
}

} // namespace
