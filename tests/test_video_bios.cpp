// Interrupt 10h as the kit calls it: mode set, font information, display
// combination and EGA information, answered from the machine profile.
#include "bios/romfont.h"
#include "bios/video_bios.h"
#include "settings.h"
#include "vga/vga.h"
#include "vga/vga_clock.h"
#include <gtest/gtest.h>

namespace {

// Drives the video interrupt handler directly with register values and checks both the registers
// it hands back and the state it leaves in a VGA model. Google Test builds a new fixture for each
// test, so the adapter, the settings and the segment registers start afresh, but within a test
// they carry over from one call to the next. Several tests rely on that, changing a setting or a
// mode between calls.
class VideoBiosTest : public ::testing::Test {
  protected:
    REGS call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        REGS regs{};
        regs.x.ax = ax;
        regs.x.bx = bx;
        regs.x.cx = cx;
        regs.x.dx = dx;
        // A recognisable BP: a test can tell a handler that set BP from one that left it alone.
        regs.x.bp = 0x1234;
        pc::video_bios(vga, settings, regs, segs);
        return regs;
    }

    pc::Vga vga{pc::Clock::Virtual};
    pc::Settings settings;
    const uint8_t sentinel = 0;
    SREGS segs{&sentinel, nullptr};
};

TEST_F(VideoBiosTest, SetsModes13hAnd03hAndIgnoresOthers) {
    call(0x0013);
    EXPECT_TRUE(vga.graphics_mode());
    EXPECT_EQ(vga.misc_output(), 0x63);
    EXPECT_EQ(vga.seq_reg(0x04), 0x0E);
    EXPECT_EQ(vga.crtc_reg(0x14), 0x40);
    EXPECT_EQ(vga.dac_value(9, 2), 0x3F);
    pc::Frame frame;
    vga.render(frame);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);

    call(0x0012); // 640 x 480 x 16 is not carried: the adapter keeps mode 13h
    EXPECT_TRUE(vga.graphics_mode());
    EXPECT_EQ(vga.misc_output(), 0x63);

    call(0x0003);
    EXPECT_FALSE(vga.graphics_mode());
    EXPECT_EQ(vga.misc_output(), 0x67);
    EXPECT_EQ(vga.seq_reg(0x04), 0x02);
}

// The BIOS programs the card as firmware: none of its accesses is the
// program's, so the trace stays empty and the frame clock where it was.
TEST_F(VideoBiosTest, ModeSetIsNotOnTheProgramsBus) {
    call(0x0003);
    pc::FrameClock reference{pc::Clock::Virtual};
    vga.set_trace(true);
    // Rounds 0 and 2 set mode 13h, round 1 sets 03h. A poll consumed by a mode set would put the
    // adapter out of step with the reference in the next round's reads.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(vga.read_port(0x3DA) & 0x09, reference.poll()) << round << " " << i;
        // Taken after the status reads, so the comparisons below cover the mode set alone.
        const uint64_t writes = vga.writes();
        const uint64_t retraces = vga.retraces();
        const size_t traced = vga.trace().size();
        call(round % 2 ? 0x0003 : 0x0013);
        EXPECT_EQ(vga.trace().size(), traced) << "round " << round;
        EXPECT_EQ(vga.retraces(), retraces);
        EXPECT_GT(vga.writes(), writes) << "the picture changed";
    }
    vga.set_trace(false);
}

// The start address a mode set writes is shown at once, not at the next retrace.
TEST_F(VideoBiosTest, ModeSetShowsItsStartAddressAtOnce) {
    call(0x0013);
    vga.write_port(0x3D4, 0x0C);
    vga.write_port(0x3D5, 0x12);
    // On the virtual clock time advances by polling; these reads carry the display past a retrace,
    // which latches 0x1200.
    for (int i = 0; i < 32; ++i)
        (void)vga.read_port(0x3DA);
    ASSERT_EQ(vga.display_start(), 0x1200);
    // Index 0x0C is still selected, so this replaces the high byte: 0x3400 is pending while 0x1200
    // is shown.
    vga.write_port(0x3D5, 0x34); // waits for a retrace
    call(0x0013);
    EXPECT_EQ(vga.display_start(), 0);
}

TEST_F(VideoBiosTest, FontInformationPointsAtTheRomTables) {
    call(0x0013);
    struct Case {
        uint8_t selector;
        const uint8_t* table;
    };
    const Case cases[] = {{0x02, pc::rom_font_8x14},
                          {0x03, pc::rom_font_8x8},
                          {0x04, pc::rom_font_8x8 + 128 * 8},
                          {0x00, pc::rom_font_8x8 + 128 * 8},
                          {0x01, pc::rom_font_8x8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        // Reset each time, since selectors 0x04 and 0x00 share a table and a stale pointer would
        // pass.
        segs.es = &sentinel;
        // The selector travels in BH: 0x02 becomes BX = 0x0200.
        const REGS r = call(0x1130, static_cast<uint16_t>(c.selector << 8));
        EXPECT_EQ(segs.es, c.table);
        EXPECT_EQ(r.x.bp, 0);
        EXPECT_EQ(r.x.cx, 8) << "height of the font on screen in mode 13h";
        // Rows less one: 200 lines of 8-line characters make 25 rows.
        EXPECT_EQ(r.h.dl, 24);
    }
    call(0x0003);
    EXPECT_EQ(call(0x1130, 0x0200).x.cx, 16) << "text mode shows 16-line characters";
}

TEST_F(VideoBiosTest, FontInformationRefusesTablesItDoesNotCarry) {
    for (uint8_t selector : {0x05, 0x06, 0x07, 0x08}) {
        segs.es = &sentinel;
        const REGS r = call(0x1130, static_cast<uint16_t>(selector << 8), 0x7777, 0x5555);
        EXPECT_EQ(segs.es, &sentinel) << int(selector);
        EXPECT_EQ(r.x.bp, 0x1234);
        EXPECT_EQ(r.x.cx, 0x7777);
        EXPECT_EQ(r.x.dx, 0x5555);
    }
}

TEST_F(VideoBiosTest, DisplayCombinationFromTheProfile) {
    settings.display_code = 0x08;
    // BX starts as all ones, so the zero expected in BH must have been written by the handler.
    REGS r = call(0x1A00, 0xFFFF);
    EXPECT_EQ(r.h.al, 0x1A);
    EXPECT_EQ(r.h.bl, 0x08);
    EXPECT_EQ(r.h.bh, 0x00);
    settings.display_code = 0x07;
    EXPECT_EQ(call(0x1A00).h.bl, 0x07);
    settings.display_code = -1; // a BIOS without the function
    r = call(0x1A00, 0xFFFF);
    EXPECT_EQ(r.h.al, 0x00);
    EXPECT_EQ(r.x.bx, 0xFFFF);
}

TEST_F(VideoBiosTest, EgaInformationFromTheProfile) {
    settings.ega_mode = -1;
    REGS r = call(0x1200, 0x0010, 0x4444);
    EXPECT_EQ(r.h.bl, 0x10) << "no EGA BIOS: BL unchanged";
    EXPECT_EQ(r.x.cx, 0x4444);
    for (int mode : {0, 1}) {
        settings.ega_mode = mode;
        // BL = 0x10 picks the subfunction; BH = 0xFF matches neither mode, so it has to be
        // overwritten.
        r = call(0x1200, 0xFF10, 0x4444);
        EXPECT_EQ(r.h.bh, mode);
        EXPECT_EQ(r.h.bl, 0x03);
        EXPECT_EQ(r.x.cx, 0x0000);
    }
    // Another subfunction is not answered.
    r = call(0x1200, 0xFF20);
    // The profile still holds mode 1 from the loop, so the unchanged BX is due to the subfunction
    // number.
    EXPECT_EQ(r.x.bx, 0xFF20);
}

} // namespace
