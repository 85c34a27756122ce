// The adapter model: registers, planes, latches, DAC, frame clock and
// scan-out, driven through its ports and memory window as a program would.
#include "bios/video_bios.h"
#include "vga/vga.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using pc::Clock;
using pc::Frame;
using pc::Vga;

// The CRTC, Sequencer and Graphics Controller take an index at these ports and the value at the
// next port up, which is what pair() relies on. The Attribute Controller takes both at 3C0h, so it
// needs ac() instead.
constexpr uint16_t SeqIndex = 0x3C4, CrtcIndex = 0x3D4, GcIndex = 0x3CE;
constexpr uint16_t AcPort = 0x3C0, Status1 = 0x3DA;

// GoogleTest builds a new fixture object for each test, so each one starts with its own adapter in
// mode 13h and register changes do not leak into the next.
class VgaTest : public ::testing::Test {
  protected:
    VgaTest() { pc::bios_set_mode(vga, 0x13); }

    // An index/value pair as a 16-bit write delivers it: two byte writes.
    void pair(uint16_t port, uint8_t index, uint8_t value) {
        vga.write_port(port, index);
        vga.write_port(static_cast<uint16_t>(port + 1), value);
    }
    void crtc(uint8_t index, uint8_t value) { pair(CrtcIndex, index, value); }
    void seq(uint8_t index, uint8_t value) { pair(SeqIndex, index, value); }
    void gc(uint8_t index, uint8_t value) { pair(GcIndex, index, value); }
    // Index and data share port 3C0h and alternate there. Reading the status port first makes the
    // next write an index whatever came before. Bit 20h in the index keeps the picture on; without
    // it the screen would go black after the write.
    void ac(uint8_t index, uint8_t value) {
        vga.read_port(Status1);
        vga.write_port(AcPort, static_cast<uint8_t>(index | 0x20));
        vga.write_port(AcPort, value);
    }
    // Memory and display addressing have to change together. Sequencer 04h turns chain-4 off for
    // program accesses, while CRTC 14h and 17h switch scan-out from doubleword to byte addressing,
    // so that offset n in the planes is also display address n.
    void unchain() {
        seq(0x04, 0x06);
        crtc(0x14, 0x00);
        crtc(0x17, 0xE3);
    }
    // Polls Input Status 1 until a vertical retrace begins; false if none comes.
    bool wait_retrace() {
        // The outer loop first finds a read outside retrace, and the inner one then waits for bit
        // 3 to rise. A retrace already in progress is therefore not taken for a new one. With the
        // virtual clock the reads themselves move time on, and the loop limits turn a stuck bit
        // into false instead of a hang.
        for (int i = 0; i < 1000; ++i)
            if (!(vga.read_port(Status1) & 0x08))
                for (int j = 0; j < 1000; ++j)
                    if (vga.read_port(Status1) & 0x08)
                        return true;
        return false;
    }
    // The address goes out as two separate register writes, high byte first: 800 is 0320h, so 0Ch
    // gets 03h and 0Dh gets 20h. The display picks the result up at the next retrace, so tests
    // that need the new start call wait_retrace() afterwards.
    void set_start(uint16_t address) {
        crtc(0x0C, static_cast<uint8_t>(address >> 8));
        crtc(0x0D, static_cast<uint8_t>(address));
    }

    // The virtual clock advances with the program's status reads and not with host time, so
    // results are the same on each run.
    Vga vga{Clock::Virtual};
};

uint32_t widened(uint8_t r, uint8_t g, uint8_t b) {
    // Repeating the top two bits at the bottom stretches 0..63 over the full 0..255: 63 becomes
    // 252 | 3 = 255, 32 becomes 128 | 2 = 130, and 1 becomes 4.
    auto w = [](uint8_t v) { return static_cast<uint32_t>(v << 2 | v >> 4); };
    return w(r) << 16 | w(g) << 8 | w(b);
}

// ---- Mode set ---------------------------------------------------------------

TEST_F(VgaTest, Mode13hLeavesTheBiosRegisterValues) {
    // The position in each list is the register index.
    const std::vector<uint8_t> seq_values = {0x03, 0x01, 0x0F, 0x00, 0x0E};
    // The size follows from these values: 01h = 4Fh gives 80 characters of 4 pixels, 320 in all.
    // 12h = 8Fh with bit 8 from 07h gives 18Fh, so 400 scan lines, and 09h = 41h shows each row
    // twice, leaving 200. Register 11h = 8Eh has bit 7 set, so registers 00h to 07h are protected
    // after the mode set and a test that changes them has to unlock them first.
    const std::vector<uint8_t> crtc_values = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                              0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                              0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
    const std::vector<uint8_t> gc_values = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
    EXPECT_EQ(vga.misc_output(), 0x63);
    for (size_t i = 0; i < seq_values.size(); ++i)
        EXPECT_EQ(vga.seq_reg(static_cast<int>(i)), seq_values[i]) << "sequencer " << i;
    for (size_t i = 0; i < crtc_values.size(); ++i)
        EXPECT_EQ(vga.crtc_reg(static_cast<int>(i)), crtc_values[i]) << "crtc " << i;
    for (size_t i = 0; i < gc_values.size(); ++i)
        EXPECT_EQ(vga.gc_reg(static_cast<int>(i)), gc_values[i]) << "gc " << i;
    // The sixteen palette registers map each colour to itself, which later lets a colour number be
    // compared directly with a DAC index.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(vga.ac_reg(i), i);
    EXPECT_EQ(vga.ac_reg(0x10), 0x41);
    EXPECT_EQ(vga.ac_reg(0x11), 0x00);
    EXPECT_EQ(vga.ac_reg(0x12), 0x0F);
    EXPECT_EQ(vga.ac_reg(0x13), 0x00);
    EXPECT_EQ(vga.ac_reg(0x14), 0x00);
    EXPECT_TRUE(vga.graphics_mode());
    // The ports read back what the read-back functions show.
    EXPECT_EQ(vga.read_port(0x3CC), 0x63);
    // Only the index is written here; the read at 3D5h must then return the register it selects.
    vga.write_port(CrtcIndex, 0x09);
    EXPECT_EQ(vga.read_port(0x3D5), 0x41);
}

TEST_F(VgaTest, Mode13hLoadsTheDefaultPalette) {
    struct Entry {
        int colour;
        uint8_t r, g, b;
    };
    // Samples from each block of the palette: 16 basic colours, 16 greys, then nine hue runs of 24
    // entries starting at 32, 56, 80 and so on up to 224. These end at 247 (32 + 9 * 24 = 248),
    // and the last eight entries are black. Components are 6-bit, so 3Fh is full intensity.
    const Entry entries[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 0x2A},
        {6, 0x2A, 0x15, 0},
        {7, 0x2A, 0x2A, 0x2A},
        {8, 0x15, 0x15, 0x15},
        {15, 0x3F, 0x3F, 0x3F},
        {16, 0, 0, 0},
        {23, 0x18, 0x18, 0x18},
        {31, 0x3F, 0x3F, 0x3F},
        {32, 0, 0, 0x3F},
        {36, 0x3F, 0, 0x3F},
        {40, 0x3F, 0, 0},
        {44, 0x3F, 0x3F, 0},
        {48, 0, 0x3F, 0},
        {52, 0, 0x3F, 0x3F},
        {55, 0, 0x10, 0x3F},
        {56, 0x1F, 0x1F, 0x3F},
        {80, 0x2D, 0x2D, 0x3F},
        {104, 0, 0, 0x1C},
        {128, 0x0E, 0x0E, 0x1C},
        {152, 0x14, 0x14, 0x1C},
        {176, 0, 0, 0x10},
        {200, 0x08, 0x08, 0x10},
        {224, 0x0B, 0x0B, 0x10},
        {247, 0x0B, 0x0C, 0x10},
        {248, 0, 0, 0},
        {255, 0, 0, 0},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(vga.dac_value(e.colour, 0), e.r) << "colour " << e.colour;
        EXPECT_EQ(vga.dac_value(e.colour, 1), e.g) << "colour " << e.colour;
        EXPECT_EQ(vga.dac_value(e.colour, 2), e.b) << "colour " << e.colour;
    }
}

TEST_F(VgaTest, ModeSetClearsEveryPlane) {
    unchain();
    // The offsets come out as 1234h, 4235h, 7236h and A237h. The last three are not multiples of
    // 4, so no chain-4 address reaches them, and a clear that went through the chained window
    // would leave them behind.
    for (int p = 0; p < 4; ++p)
        vga.set_plane_byte(p, static_cast<uint16_t>(0x1234 + p * 0x3001), 0x5A);
    pc::bios_set_mode(vga, 0x13);
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching 10000h and
    // the loop would not end.
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; ++o)
            ASSERT_EQ(vga.plane_byte(p, static_cast<uint16_t>(o)), 0) << p << " " << o;
}

TEST_F(VgaTest, TextModeIsNotGraphicsAndShowsASaneBlankScreen) {
    // The planes are cleared by the mode set, so the text screen has nothing to show and every
    // pixel of the 720 x 400 frame must be black.
    pc::bios_set_mode(vga, 0x03);
    EXPECT_FALSE(vga.graphics_mode());
    EXPECT_EQ(vga.misc_output(), 0x67);
    EXPECT_EQ(vga.crtc_reg(0x09), 0x4F);
    EXPECT_EQ(vga.gc_reg(0x06), 0x0E);
    Frame frame;
    vga.render(frame);
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 400);
    for (uint32_t pixel : frame.pixels)
        ASSERT_EQ(pixel, 0u);
}

// ---- Memory -------------------------------------------------------------------

TEST_F(VgaTest, Chain4SpreadsConsecutiveBytesOverThePlanes) {
    // Covers all four planes, the step from the first display row to the second (319 to 320), and
    // the last bytes of the 64K window.
    const uint16_t offsets[] = {0, 1, 2, 3, 4, 5, 319, 320, 0xFFFD, 0xFFFE, 0xFFFF};
    for (uint16_t o : offsets)
        vga.write_mem(o, static_cast<uint8_t>(o * 7 + 1));
    for (uint16_t o : offsets) {
        // The low two address bits choose the plane and the rest is the offset, with those bits
        // cleared. Address 5 holds 5 * 7 + 1 = 36 and lands in plane 1 at offset 4, not at offset
        // 1.
        EXPECT_EQ(vga.plane_byte(o & 3, static_cast<uint16_t>(o & ~3)),
                  static_cast<uint8_t>(o * 7 + 1))
            << o;
        EXPECT_EQ(vga.read_mem(o), static_cast<uint8_t>(o * 7 + 1)) << o;
    }
    // Nothing else was touched: plane 1 at offset 1 belongs to no chained address.
    EXPECT_EQ(vga.plane_byte(1, 1), 0);
    EXPECT_EQ(vga.plane_byte(0, 1), 0);
}

TEST_F(VgaTest, UnchainedWritesReachThePlanesOfTheMapMask) {
    unchain();
    // Each mask gets its own offset, first filled with 11h in all planes, so a plane left out of
    // the mask is seen to keep its old byte. Mask 05h puts C3h in planes 0 and 2 and leaves 11h in
    // 1 and 3; mask 0 changes nothing.
    for (uint8_t mask = 0; mask < 16; ++mask) {
        const uint16_t offset = static_cast<uint16_t>(0x100 + mask);
        seq(0x02, 0x0F);
        vga.write_mem(offset, 0x11);
        seq(0x02, mask);
        vga.write_mem(offset, 0xC3);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(vga.plane_byte(p, offset), (mask >> p) & 1 ? 0xC3 : 0x11)
                << "mask " << int(mask) << " plane " << p;
    }
    // Only the Sequencer data port is written: the index stays at 02h.
    vga.write_port(0x3C5, 0x04);
    // The Map Mask is now 04h, so only plane 2 takes the byte.
    vga.write_mem(0x20, 0x77);
    EXPECT_EQ(vga.plane_byte(2, 0x20), 0x77);
    EXPECT_EQ(vga.plane_byte(0, 0x20), 0x00);
}

TEST_F(VgaTest, ReadMapSelectPicksThePlaneAndEveryReadLoadsAllLatches) {
    unchain();
    for (int p = 0; p < 4; ++p)
        vga.set_plane_byte(p, 0x4321, static_cast<uint8_t>(0xA0 + p));
    // The Read Map chooses which plane's byte is returned, but the same read fills all four
    // latches, so the latch values must not depend on p.
    for (int p = 0; p < 4; ++p) {
        gc(0x04, static_cast<uint8_t>(p));
        EXPECT_EQ(vga.read_mem(0x4321), 0xA0 + p);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(vga.latch(q), 0xA0 + q);
    }
    // A read at an offset holding zeros replaces the latches, showing that they follow the latest
    // read and are not kept from an earlier one.
    vga.read_mem(0x0000);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(vga.latch(q), 0);
}

TEST_F(VgaTest, BitMaskZeroStoresTheLatchesUnchanged) {
    unchain();
    for (int p = 0; p < 4; ++p) {
        // The planes get 10h, 21h, 32h and 43h. As all four differ, a latch stored into the wrong
        // plane would be noticed.
        vga.set_plane_byte(p, 0x1000, static_cast<uint8_t>(0x10 * (p + 1) + p));
        vga.set_plane_byte(p, 0x2000, 0xEE);
    }
    // The read loads the latches from the source. With Bit Mask 0 the following write takes all
    // its bits from them, so one read and one write move four planes at once.
    vga.read_mem(0x1000);
    gc(0x08, 0x00);
    seq(0x02, 0x0F);
    vga.write_mem(0x2000, 0x55); // the data does not matter
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(vga.plane_byte(p, 0x2000), 0x10 * (p + 1) + p);

    // Under a partial Map Mask only the enabled planes are copied.
    seq(0x02, 0x06);
    vga.read_mem(0x2000);
    // set_plane_byte() does not go through the Map Mask: all four planes take EEh although only 1
    // and 2 are enabled for window writes.
    for (int p = 0; p < 4; ++p)
        vga.set_plane_byte(p, 0x2000, 0xEE);
    // The source has to be read again just before the write, because the write stores whatever the
    // last read left in the latches.
    vga.read_mem(0x1000);
    vga.write_mem(0x2000, 0x00);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(vga.plane_byte(p, 0x2000), (p == 1 || p == 2) ? 0x10 * (p + 1) + p : 0xEE);

    // A partial Bit Mask mixes data bits and latch bits.
    gc(0x08, 0xF0);
    seq(0x02, 0x01);
    vga.read_mem(0x1000); // latch plane 0 = 0x10
    vga.write_mem(0x3000, 0xAB);
    // The upper four bits come from the data (ABh & F0h = A0h) and the lower four from the latch
    // (10h & 0Fh = 0), giving A0h.
    EXPECT_EQ(vga.plane_byte(0, 0x3000), 0xA0);
    gc(0x08, 0xFF);
    vga.write_mem(0x3000, 0xAB);
    // With all mask bits set the latch no longer contributes and the data arrives whole.
    EXPECT_EQ(vga.plane_byte(0, 0x3000), 0xAB);
}

// A run of accesses (a string instruction) is the same accesses one by one,
// whatever the routing, with the same trace; copies may overlap either way.
TEST(VgaRuns, RunsAreTheAccessesOneByOne) {
    using Pairs = std::vector<std::pair<uint16_t, std::pair<uint8_t, uint8_t>>>;
    struct Case {
        const char* name;
        Pairs registers; // index/value pairs after mode 13h
    };
    // Only the Sequencer is switched out of chain-4. CRTC addressing is left alone because this
    // test compares memory and never renders.
    const Pairs unchained = {{0x3C4, {0x04, 0x06}}};
    // Puts the unchaining first and the extra registers after it, in the order they will be
    // written. The odd/even case does not use it, as it needs another value in Sequencer 04h.
    auto with = [&](Pairs more) {
        Pairs all = unchained;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"chain-4", {}},
        {"planar, all planes", with({})},
        {"planar, Map Mask 0Bh", with({{0x3C4, {0x02, 0x0B}}})},
        {"latch copy, Map Mask 06h", with({{0x3CE, {0x08, 0x00}}, {0x3C4, {0x02, 0x06}}})},
        {"write mode 1", with({{0x3CE, {0x05, 0x01}}})},
        {"set/reset and a partial Bit Mask",
         with({{0x3CE, {0x00, 0x05}}, {0x3CE, {0x01, 0x0C}}, {0x3CE, {0x08, 0x3C}}})},
        {"read mode 1, latch copy", with({{0x3CE, {0x05, 0x08}}, {0x3CE, {0x08, 0x00}}})},
        {"odd/even", {{0x3C4, {0x04, 0x02}}, {0x3CE, {0x05, 0x10}}}},
    };
    // For a fill, from is unused.
    struct Run {
        bool copy;
        uint16_t to, from, count;
    };
    // The fill at FFF0h writes 16 bytes to the end of the window and 24 more from 0000h. The copy
    // from 00F0h to 0100h reads back bytes it has itself written after the first 16, so a block
    // move that preserved the source would give another result. The next copy overlaps the other
    // way, the one from FFF8h wraps its source after 8 bytes, and a count of 0 must do nothing.
    const Run runs[] = {{false, 0xFFF0, 0, 40},     {true, 0x0100, 0x00F0, 64},
                        {true, 0x00F0, 0x0100, 64}, {true, 0x2000, 0x1000, 300},
                        {true, 0x0008, 0xFFF8, 20}, {false, 0x0300, 0, 0}};
    for (const Case& c : cases) {
        // Tracing must not alter the outcome, so each routing runs with it off and on.
        for (bool traced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (traced ? ", traced" : ""));
            Vga runs_card{Clock::Virtual}, bytes_card{Clock::Virtual};
            // Both cards get the same memory pattern and registers, so a later difference can only
            // come from the way the run was carried out.
            for (Vga* card : {&runs_card, &bytes_card}) {
                pc::bios_set_mode(*card, 0x13);
                for (uint32_t o = 0; o < 0x10000; ++o)
                    for (int p = 0; p < 4; ++p)
                        card->set_plane_byte(p, static_cast<uint16_t>(o),
                                             static_cast<uint8_t>(o * 7 + p * 61));
                for (const auto& [port, pair] : c.registers) {
                    card->write_port(port, pair.first);
                    card->write_port(static_cast<uint16_t>(port + 1), pair.second);
                }
                // Switched on after the setup, so that the trace holds just the accesses of the
                // runs.
                card->set_trace(traced);
            }
            for (const Run& r : runs) {
                if (r.copy) {
                    runs_card.copy_mem(r.to, r.from, r.count);
                    // The reference goes upwards, with one read directly followed by one write.
                    // That order decides the result of overlapping copies, the final latches and
                    // the sequence of trace events. The casts wrap both addresses at 64K.
                    for (uint16_t i = 0; i < r.count; ++i)
                        bytes_card.write_mem(
                            static_cast<uint16_t>(r.to + i),
                            bytes_card.read_mem(static_cast<uint16_t>(r.from + i)));
                } else {
                    runs_card.fill_mem(r.to, 0xA5, r.count);
                    for (uint16_t i = 0; i < r.count; ++i)
                        bytes_card.write_mem(static_cast<uint16_t>(r.to + i), 0xA5);
                }
            }
            for (int p = 0; p < 4; ++p) {
                // A copy must leave the latches of its last read, since a program may use them in
                // the next write. Memory is compared after all the runs, so effects of one run
                // carry into the next.
                EXPECT_EQ(runs_card.latch(p), bytes_card.latch(p));
                for (uint32_t o = 0; o < 0x10000; ++o)
                    ASSERT_EQ(runs_card.plane_byte(p, static_cast<uint16_t>(o)),
                              bytes_card.plane_byte(p, static_cast<uint16_t>(o)))
                        << "plane " << p << " offset " << o;
            }
            EXPECT_EQ(runs_card.writes(), bytes_card.writes());
            // Stops here on a size mismatch, because the loop below indexes both traces with one
            // counter.
            ASSERT_EQ(runs_card.trace().size(), bytes_card.trace().size());
            for (size_t i = 0; i < runs_card.trace().size(); ++i) {
                const pc::BusEvent& a = runs_card.trace()[i];
                const pc::BusEvent& b = bytes_card.trace()[i];
                ASSERT_TRUE(a.kind == b.kind && a.address == b.address && a.value == b.value)
                    << "event " << i;
            }
        }
    }
}

TEST_F(VgaTest, GraphicsControllerWritePathsAndColourCompare) {
    unchain();
    // Read as columns, the four bytes hold four different colours, two pixels each: Ah in bits
    // 7-6, 6 in bits 5-4, 9 in bits 3-2 and 5 in bits 1-0. The colour compare checks at the end
    // depend on this.
    const uint8_t latched[4] = {0x0F, 0xF0, 0x33, 0xCC};
    struct Case {
        const char* name;
        // In order: Graphics Controller registers 00h, 01h, 03h, 05h and 08h, then the byte the
        // program writes.
        uint8_t set_reset, enable, rotate_function, mode, bit_mask, data;
        // The byte expected in each plane, from plane 0 to plane 3.
        uint8_t expect[4];
    };
    // In write mode 2 the data is a colour: 05h gives FFh to planes 0 and 2 and 00h to 1 and 3.
    // Bit Mask F0h then keeps the low latch bits, so plane 2 becomes F0h | 03h = F3h and plane 3
    // becomes 0Ch. In write mode 3 the data F0h acts as the mask and the colour comes from
    // Set/Reset: 06h fills planes 1 and 2, so plane 0 keeps only its latch bits, 0Fh, and plane 2
    // again gets F3h.
    const Case cases[] = {
        {"plain", 0, 0, 0x00, 0x00, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
        {"rotate 4", 0, 0, 0x04, 0x00, 0xFF, 0xA5, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"and", 0, 0, 0x08, 0x00, 0xFF, 0xA5, {0x05, 0xA0, 0x21, 0x84}},
        {"or", 0, 0, 0x10, 0x00, 0xFF, 0xA5, {0xAF, 0xF5, 0xB7, 0xED}},
        {"xor", 0, 0, 0x18, 0x00, 0xFF, 0xA5, {0xAA, 0x55, 0x96, 0x69}},
        {"set/reset on planes 0 and 2",
         0x01,
         0x05,
         0x00,
         0x00,
         0xFF,
         0xA5,
         {0xFF, 0xA5, 0x00, 0xA5}},
        {"bit mask 0Fh", 0, 0, 0x00, 0x00, 0x0F, 0xFF, {0x0F, 0xFF, 0x3F, 0xCF}},
        {"bit mask 00h", 0, 0, 0x00, 0x00, 0x00, 0xFF, {0x0F, 0xF0, 0x33, 0xCC}},
        {"write mode 1", 0, 0, 0x00, 0x01, 0x0F, 0xFF, {0x0F, 0xF0, 0x33, 0xCC}},
        {"write mode 2", 0, 0, 0x00, 0x02, 0xF0, 0x05, {0xFF, 0x00, 0xF3, 0x0C}},
        {"write mode 3", 0x06, 0, 0x00, 0x03, 0xFF, 0xF0, {0x0F, 0xF0, 0xF3, 0x0C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case overwrote this offset, so the planes are restored before each one.
        for (int p = 0; p < 4; ++p)
            vga.set_plane_byte(p, 0x0500, latched[p]);
        gc(0x00, c.set_reset);
        gc(0x01, c.enable);
        gc(0x03, c.rotate_function);
        gc(0x05, c.mode);
        gc(0x08, c.bit_mask);
        seq(0x02, 0x0F);
        // Loads the latches with the values the logical functions and the Bit Mask combine with.
        // Without it they would still hold bytes read in the case before.
        vga.read_mem(0x0500);
        vga.write_mem(0x0500, c.data);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(vga.plane_byte(p, 0x0500), c.expect[p]) << "plane " << p;
    }

    // Read mode 1: a bit is set where every plane that counts has the colour.
    for (int p = 0; p < 4; ++p)
        vga.set_plane_byte(p, 0x0600, latched[p]);
    gc(0x05, 0x08);
    gc(0x02, 0x05);
    gc(0x07, 0x0F);
    // Colour 5 with all planes counting matches only the two pixels in bits 1-0.
    EXPECT_EQ(vga.read_mem(0x0600), 0x03);
    // Only plane 0 counts now, and colour 5 asks for a 1 there, so the result is plane 0 itself,
    // 0Fh.
    gc(0x07, 0x01);
    EXPECT_EQ(vga.read_mem(0x0600), 0x0F);
    gc(0x07, 0x00);
    // With no plane counting nothing can disagree, so all eight bits are set.
    EXPECT_EQ(vga.read_mem(0x0600), 0xFF);
}

TEST_F(VgaTest, MiscOutputRamEnableGatesTheWindow) {
    vga.write_port(0x3C2, 0x61); // bit 1 clear
    // While the window is disabled the write is dropped and a read returns FFh instead of the
    // plane's 0. After 63h restores bit 1 the same write goes through.
    vga.write_mem(0x0010, 0x33);
    EXPECT_EQ(vga.plane_byte(0, 0x0010), 0x00);
    EXPECT_EQ(vga.read_mem(0x0010), 0xFF);
    vga.write_port(0x3C2, 0x63);
    vga.write_mem(0x0010, 0x33);
    EXPECT_EQ(vga.plane_byte(0, 0x0010), 0x33);
}

TEST_F(VgaTest, WindowWrapsAndTextModeLeavesItUndecoded) {
    unchain();
    seq(0x02, 0x0F);
    // Unchained, the last window address is also the last plane offset, whereas in chain-4 it
    // would land in plane 3 at FFFCh.
    vga.write_mem(0xFFFF, 0x42);
    EXPECT_EQ(vga.plane_byte(3, 0xFFFF), 0x42);
    pc::bios_set_mode(vga, 0x03); // memory at B8000h: the A000h window reaches nothing
    vga.write_mem(0x0000, 0x99);
    for (int p = 0; p < 4; ++p)
        EXPECT_NE(vga.plane_byte(p, 0), 0x99);
    EXPECT_EQ(vga.read_mem(0x0000), 0xFF);
}

// ---- Registers ------------------------------------------------------------------

TEST_F(VgaTest, CrtcProtectionGuardsRegisters0To7ButBit4Of7) {
    crtc(0x11, 0x8E); // bit 7 set: protect
    for (uint8_t i = 0; i <= 7; ++i)
        crtc(i, 0x00);
    // These keep their mode 13h values although the loop wrote 0 to them.
    EXPECT_EQ(vga.crtc_reg(0x00), 0x5F);
    EXPECT_EQ(vga.crtc_reg(0x01), 0x4F);
    EXPECT_EQ(vga.crtc_reg(0x06), 0xBF);
    EXPECT_EQ(vga.crtc_reg(0x07), 0x0F) << "only bit 4 of 07h changes";
    // Register 07h held 0Fh. Of FFh only bit 4 gets through, which gives 1Fh. That bit belongs to
    // the line compare value, so a split can be moved while the timing stays locked.
    crtc(0x07, 0xFF);
    EXPECT_EQ(vga.crtc_reg(0x07), 0x1F);
    crtc(0x09, 0x01); // outside the protected range
    EXPECT_EQ(vga.crtc_reg(0x09), 0x01);
    // Register 11h is itself outside the protected range, so clearing bit 7 there works at any
    // time.
    crtc(0x11, 0x0E); // unprotect
    crtc(0x01, 0x4E);
    crtc(0x07, 0x3E);
    EXPECT_EQ(vga.crtc_reg(0x01), 0x4E);
    EXPECT_EQ(vga.crtc_reg(0x07), 0x3E);
}

TEST_F(VgaTest, MiscOutputWritesAt3C2AndReadsAt3CCAndMovesTheCrtc) {
    vga.write_port(0x3C2, 0xE3);
    EXPECT_EQ(vga.read_port(0x3CC), 0xE3);
    EXPECT_EQ(vga.misc_output(), 0xE3);
    vga.write_port(0x3C2, 0x62); // monochrome addresses: CRTC at 3B4h
    vga.write_port(0x3D4, 0x13);
    vga.write_port(0x3D5, 0x11);
    // With bit 0 of Misc Output clear the adapter no longer answers at 3D4h and 3D5h, so the
    // Offset register keeps its mode 13h value.
    EXPECT_EQ(vga.crtc_reg(0x13), 0x28);
    vga.write_port(0x3B4, 0x13);
    vga.write_port(0x3B5, 0x11);
    EXPECT_EQ(vga.crtc_reg(0x13), 0x11);
}

TEST_F(VgaTest, AttributeControllerTakesIndexThenDataAndStatusReadResetsIt) {
    vga.read_port(Status1);
    // 30h is index 10h with the screen-on bit 20h. The next read, at 3C1h, returns that register's
    // value.
    vga.write_port(AcPort, 0x30);
    EXPECT_EQ(vga.read_port(0x3C1), 0x41);
    // Left expecting data; the status read sends it back to expecting an index.
    vga.read_port(Status1);
    // 33h is index 13h plus 20h. Had the status read not reset the toggle, 33h would have been
    // stored as data in register 10h, which the check on 10h below would show.
    vga.write_port(AcPort, 0x33);
    vga.write_port(AcPort, 0x02);
    EXPECT_EQ(vga.ac_reg(0x13), 0x02);
    EXPECT_EQ(vga.ac_reg(0x10), 0x41);
    // Port 3C0h reads back the index including bit 20h, not the data last written.
    EXPECT_EQ(vga.read_port(AcPort), 0x33);
    // Index and data toggled back to expecting an index.
    vga.write_port(AcPort, 0x30);
    vga.write_port(AcPort, 0x61);
    EXPECT_EQ(vga.ac_reg(0x10), 0x61);
}

TEST_F(VgaTest, ScreenGoesBlackWhileARegisterTurnsItOff) {
    // Colour 15 is white in the default palette, so the first pixel tells a lit screen from a
    // black one.
    vga.write_mem(0, 15);
    Frame frame;
    vga.render(frame);
    ASSERT_EQ(frame.at(0, 0), 0xFFFFFFu);
    struct Case {
        const char* name;
        // on must undo off completely, since the cases share one adapter and each starts from a
        // lit screen.
        std::function<void()> off, on;
    };
    // In the first case off leaves the Attribute Controller waiting for data; ac() in on resets
    // that with its status read and sends an index that has bit 20h again.
    const Case cases[] = {
        {"attribute index without 20h",
         [&] {
             vga.read_port(Status1);
             vga.write_port(AcPort, 0x13);
         },
         [&] { ac(0x13, 0x00); }},
        {"sequencer synchronous reset", [&] { seq(0x00, 0x01); }, [&] { seq(0x00, 0x03); }},
        {"sequencer screen off", [&] { seq(0x01, 0x21); }, [&] { seq(0x01, 0x01); }},
        {"crtc sync disabled", [&] { crtc(0x17, 0x23); }, [&] { crtc(0x17, 0xA3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.off();
        vga.render(frame);
        // Blanking changes the colours only; the frame keeps the size the registers give it.
        EXPECT_EQ(frame.width, 320);
        EXPECT_EQ(frame.at(0, 0), 0u);
        c.on();
        vga.render(frame);
        EXPECT_EQ(frame.at(0, 0), 0xFFFFFFu);
    }
}

TEST_F(VgaTest, DacIndexesAdvanceAfterEveryThirdValue) {
    vga.write_port(0x3C8, 254);
    // Three colours of three components: 254 gets 1, 2, 3 and 255 gets 4, 5, 6. The index then
    // wraps to 0, which gets the last three. Only six bits are kept, so FFh becomes 3Fh and 40h
    // becomes 0.
    const uint8_t values[] = {1, 2, 3, 4, 5, 6, 0xFF, 0x40, 0x3F};
    for (uint8_t v : values)
        vga.write_port(0x3C9, v);
    EXPECT_EQ(vga.read_port(0x3C8), 1) << "254, 255, 0, then 1";
    EXPECT_EQ(vga.dac_value(254, 0), 1);
    EXPECT_EQ(vga.dac_value(254, 2), 3);
    EXPECT_EQ(vga.dac_value(255, 1), 5);
    EXPECT_EQ(vga.dac_value(0, 0), 0x3F) << "6-bit values";
    EXPECT_EQ(vga.dac_value(0, 1), 0x00);
    EXPECT_EQ(vga.dac_value(0, 2), 0x3F);

    vga.write_port(0x3C7, 255);
    // Port 3C7h returns the DAC state: 3 after a read index was set, 0 after a write index was
    // set, as checked at the end.
    EXPECT_EQ(vga.read_port(0x3C7), 0x03);
    // Reading wraps as writing does: colour 255, then 0, then colour 1, which still has its
    // default 0, 0, 2Ah.
    const uint8_t expected[] = {4, 5, 6, 0x3F, 0x00, 0x3F, 0x00, 0x00, 0x2A};
    for (uint8_t e : expected)
        EXPECT_EQ(vga.read_port(0x3C9), e);

    // A colour changes only when its third value arrives.
    vga.write_port(0x3C8, 20);
    // Two of the three values must leave the colour at its default grey 0Eh; the third makes all
    // of them take effect together.
    vga.write_port(0x3C9, 0x3F);
    vga.write_port(0x3C9, 0x3F);
    EXPECT_EQ(vga.dac_value(20, 0), 0x0E);
    vga.write_port(0x3C9, 0x3F);
    EXPECT_EQ(vga.dac_value(20, 0), 0x3F);
    EXPECT_EQ(vga.read_port(0x3C7), 0x00);
}

// ---- Frame clock -------------------------------------------------------------------

TEST_F(VgaTest, VirtualClockTogglesTheRetraceBitWithinAFewReads) {
    const uint64_t before = vga.retraces();
    int rises = 0, blank_without_retrace = 0;
    uint8_t last = vga.read_port(Status1);
    for (int i = 0; i < 200; ++i) {
        const uint8_t s = vga.read_port(Status1);
        if (s & 0x08)
            EXPECT_TRUE(s & 0x01) << "the display is blanked during vertical retrace";
        else if (s & 0x01)
            ++blank_without_retrace;
        // Counts the change from 0 to 1, not the reads with the bit set, since one retrace may
        // span several reads. The adapter's own retrace count must grow by the same number.
        if ((s & 0x08) && !(last & 0x08))
            ++rises;
        last = s;
    }
    EXPECT_GE(rises, 5);
    EXPECT_GT(blank_without_retrace, 0) << "horizontal blanking shows in bit 0 too";
    EXPECT_EQ(vga.retraces() - before, static_cast<uint64_t>(rises));
    EXPECT_TRUE(wait_retrace());
}

TEST_F(VgaTest, VirtualClockReplaysAlike) {
    // Both adapters get the same sequence of calls, so their status bytes must agree one by one.
    // Dependence on host time would break this.
    Vga other{Clock::Virtual};
    pc::bios_set_mode(other, 0x13);
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 100; ++i) {
        a.push_back(vga.read_port(Status1));
        b.push_back(other.read_port(Status1));
    }
    EXPECT_EQ(a, b);
}

TEST(VgaRealClock, RetraceBitFollowsTheHostClock) {
    Vga vga{Clock::Real};
    pc::bios_set_mode(vga, 0x03);
    // The limit spans many frames of a text mode running near 70 Hz. The loop polls without
    // sleeping because the retrace is a small part of each frame and could be slept through, and
    // it stops as soon as both states have been seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    bool seen_on = false, seen_off = false;
    while (std::chrono::steady_clock::now() < until && !(seen_on && seen_off)) {
        const uint8_t s = vga.read_port(0x3DA);
        (s & 0x08 ? seen_on : seen_off) = true;
    }
    EXPECT_TRUE(seen_on);
    EXPECT_TRUE(seen_off);
    EXPECT_GE(vga.retraces(), 1u);
}

// ---- Trace --------------------------------------------------------------------------

// The write count tells a still picture from a changed one: every write
// may change it, no read does.
TEST_F(VgaTest, WriteCountGrowsWithWritesOnly) {
    uint64_t count = vga.writes();
    // Reports whether the count rose since the previous call and moves the baseline, so each check
    // covers only what happened after the one before it.
    auto grew = [&] {
        bool more = vga.writes() > count;
        count = vga.writes();
        return more;
    };
    (void)vga.read_port(Status1);
    (void)vga.read_mem(100);
    // Setting the DAC read index is itself a write, so the next call to grew() discards its result
    // and only the reads that follow are tested.
    vga.write_port(0x3C7, 0);
    (void)grew();
    for (int i = 0; i < 3; ++i)
        (void)vga.read_port(0x3C9);
    (void)vga.read_port(0x3C1);
    EXPECT_FALSE(grew()) << "reads";
    vga.write_mem(100, 7);
    EXPECT_TRUE(grew()) << "memory";
    vga.write_port(0x3C9, 1);
    EXPECT_TRUE(grew()) << "DAC";
    // 28h is the value the register already holds. The write still counts, as the counter does not
    // compare old and new contents.
    crtc(0x13, 0x28);
    EXPECT_TRUE(grew()) << "CRTC";
    // The direct plane access bypasses ports and window but changes memory, so it has to count
    // too.
    vga.set_plane_byte(2, 5, 1);
    EXPECT_TRUE(grew()) << "plane";
    pc::bios_set_mode(vga, 0x13);
    EXPECT_TRUE(grew()) << "mode set";
}

TEST_F(VgaTest, TraceRecordsPortAndMemoryAccessesOnlyWhenOn) {
    // Tracing is off on a new adapter, so these two accesses must leave no events.
    vga.write_port(0x3C4, 0x02);
    vga.write_mem(0x10, 1);
    EXPECT_TRUE(vga.trace().empty());
    vga.set_trace(true);
    vga.write_port(0x3C5, 0x0F);
    vga.write_mem(0x10, 0x22);
    vga.read_mem(0x10);
    vga.read_port(0x3CC);
    // Switching the trace off ends recording but keeps the events already taken; clear_trace() is
    // what empties it.
    vga.set_trace(false);
    vga.write_mem(0x11, 1);
    const auto& t = vga.trace();
    // Four accesses were made while it was on. The assertion guards the indexing below.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].kind, pc::BusEvent::PortWrite);
    EXPECT_EQ(t[0].address, 0x3C5);
    EXPECT_EQ(t[0].value, 0x0F);
    EXPECT_EQ(t[1].kind, pc::BusEvent::MemWrite);
    EXPECT_EQ(t[1].address, 0x10);
    EXPECT_EQ(t[1].value, 0x22);
    EXPECT_EQ(t[2].kind, pc::BusEvent::MemRead);
    EXPECT_EQ(t[2].value, 0x22);
    EXPECT_EQ(t[3].kind, pc::BusEvent::PortRead);
    EXPECT_EQ(t[3].value, 0x63);
    vga.clear_trace();
    EXPECT_TRUE(vga.trace().empty());
}

// ---- Scan-out --------------------------------------------------------------------

TEST_F(VgaTest, Mode13hRendersTheLinearWindowAt320x200) {
    // Each pixel gets colour (x + y) & FFh, so neighbouring rows and columns differ and a wrong
    // row length would show. The 64000 bytes fit in the 64K window, so the cast loses nothing.
    for (uint32_t a = 0; a < 64000; ++a)
        vga.write_mem(static_cast<uint16_t>(a), static_cast<uint8_t>((a % 320 + a / 320) & 0xFF));
    // Colour 80h gets three unequal components, so that swapped red, green and blue cannot pass
    // the check further down.
    vga.write_port(0x3C8, 0x80);
    vga.write_port(0x3C9, 63);
    vga.write_port(0x3C9, 32);
    vga.write_port(0x3C9, 1);
    Frame frame;
    vga.render(frame);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int c = (x + y) & 0xFF;
            ASSERT_EQ(frame.at(x, y),
                      widened(vga.dac_value(c, 0), vga.dac_value(c, 1), vga.dac_value(c, 2)))
                << x << "," << y;
        }
    EXPECT_EQ(frame.at(0x80, 0), 0xFF8204u) << "6-bit values widened to 8 bits";
    EXPECT_EQ(frame.at(0, 0), 0x000000u);
    EXPECT_EQ(frame.at(15, 0), 0xFFFFFFu);

    Frame lines;
    vga.render_scanlines(lines);
    ASSERT_EQ(lines.width, 320);
    ASSERT_EQ(lines.height, 400);
    EXPECT_EQ(lines.at(7, 2 * 123), frame.at(7, 123));
    EXPECT_EQ(lines.at(7, 2 * 123 + 1), frame.at(7, 123));

    // The pel mask applies to every pixel.
    vga.write_port(0x3C6, 0x0F);
    // Pixel 8Fh of row 0 has colour 8Fh. Masked with 0Fh it is looked up as 15, which is white.
    vga.render(frame);
    EXPECT_EQ(frame.at(0x8F, 0), 0xFFFFFFu);
}

// Unchained scan-out: every test fills the planes with a pattern whose pixel
// values tell where they came from, and loads a DAC in which every colour
// tells its index back.
class ScanoutTest : public VgaTest {
  public:
    // The base constructor has already run. prepare() is separate so that a test can return to
    // this state between cases.
    ScanoutTest() { prepare(); }

    // Mode 13h, then unchained 320 x 240 with the planes and the DAC loaded.
    void prepare() {
        pc::bios_set_mode(vga, 0x13);
        unchain();
        // Clears the protection bit, or the writes to 06h and 07h below would be lost, apart from
        // bit 4 of 07h.
        crtc(0x11, 0x2C);
        // The order matters: 11h = ACh protects registers 00h to 07h again, so 06h and 07h must
        // come before it. 12h = DFh with bit 8 from 07h gives 1DFh, so 480 scan lines, shown as
        // 240 rows of two.
        const std::pair<uint8_t, uint8_t> mode_x[] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41},
                                                      {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
                                                      {0x15, 0xE7}, {0x16, 0x06}};
        for (auto [index, value] : mode_x)
            crtc(index, value);
        for (uint32_t o = 0; o < 0x10000; ++o)
            for (int p = 0; p < 4; ++p)
                vga.set_plane_byte(p, static_cast<uint16_t>(o),
                                   pattern(static_cast<uint16_t>(o), p));
        // Colour c gets red c >> 2 and green c & 3, so all 256 entries differ and index_at() can
        // undo the mapping.
        vga.write_port(0x3C8, 0);
        for (int c = 0; c < 256; ++c) {
            vga.write_port(0x3C9, static_cast<uint8_t>(c >> 2));
            vga.write_port(0x3C9, static_cast<uint8_t>(c & 3));
            vga.write_port(0x3C9, 0);
        }
    }
    static uint8_t pattern(uint16_t offset, int plane) {
        // Consecutive pixels step by 37, which is odd, so 256 of them in a row have different
        // values. That product alone would repeat every 64 offsets; the last term breaks the
        // cycle, making pattern(64, 0) 1 where pattern(0, 0) is 0.
        return static_cast<uint8_t>((offset * 4 + plane) * 37 + (offset >> 6));
    }
    // The byte the frame shows at (x, y), recovered from its colour.
    static int index_at(const Frame& f, int x, int y) {
        const uint32_t c = f.at(x, y);
        // Removes the widening to 8 bits. Colour B7h is stored as red 2Dh and green 3, appears as
        // B6h and 0Ch, and comes back as B4h | 3 = B7h.
        return static_cast<int>(((c >> 16) & 0xFF) >> 2 << 2 | ((c >> 8) & 0xFF) >> 2);
    }
    // The pixel of a row-major unchained picture at plane address `offset`.
    static int pixel(uint32_t offset, int x) {
        // Four neighbouring pixels share one offset, one in each plane: x = 5 is plane 1 at offset
        // + 1. The cast wraps the address at 64K as scan-out does.
        return pattern(static_cast<uint16_t>(offset + x / 4), x & 3);
    }
};

TEST_F(ScanoutTest, RegistersDecideSizeAndContent) {
    using Expect = std::function<int(int x, int y)>;
    struct Case {
        const char* name;
        // Written over the state prepare() leaves, so a case lists only what differs from 320 x
        // 240.
        std::vector<std::pair<uint8_t, uint8_t>> crtc;
        // Width is (register 01h + 1) * 4. Height is the vertical display end plus 1, divided by
        // the scan lines in a row.
        int width, height;
        Expect expect;
    };
    // Heights take bit 8 from 07h bit 1 and bit 9 from 07h bit 6. With 3Ch the end is DFh, so 224
    // lines or 112 rows; with 7Eh it is 3DFh, so 992 lines or 496 rows. In the last case 5Dh gives
    // 94 * 4 = 376 pixels, and 33h with bit 9 gives 233h, so 564 lines of one row each. Bit 7 of
    // 09h doubles rows that already have two lines, hence 120 rows for C1h.
    const Case cases[] = {
        {"mode x 320x240", {}, 320, 240, [](int x, int y) { return pixel(y * 80, x); }},
        {"horizontal display end one short",
         {{0x01, 0x4E}},
         316,
         240,
         [](int x, int y) { return pixel(y * 80, x); }},
        {"vertical display end without overflow bit 8",
         {{0x07, 0x3C}},
         320,
         112,
         [](int x, int y) { return pixel(y * 80, x); }},
        {"vertical display end with overflow bit 9",
         {{0x07, 0x7E}},
         320,
         496,
         [](int x, int y) { return pixel((y * 80) & 0xFFFF, x); }},
        {"one scan line a row",
         {{0x09, 0x40}},
         320,
         480,
         [](int x, int y) { return pixel(y * 80, x); }},
        {"double scan on top of two lines a row",
         {{0x09, 0xC1}},
         320,
         120,
         [](int x, int y) { return pixel(y * 80, x); }},
        {"four lines a row",
         {{0x09, 0x43}},
         320,
         120,
         [](int x, int y) { return pixel(y * 80, x); }},
        {"offset 50: 100 bytes a row",
         {{0x13, 0x32}},
         320,
         240,
         [](int x, int y) { return pixel(y * 100, x); }},
        {"offset 20: 40 bytes a row",
         {{0x13, 0x14}},
         320,
         240,
         [](int x, int y) { return pixel(y * 40, x); }},
        {"doubleword addressing",
         {{0x14, 0x40}},
         320,
         240,
         [](int x, int y) {
             // The display counter is shifted up by two, so counter 1 reads offset 4. At the
             // bottom of the picture it reaches 19199, whose fourfold passes 64K, and the cast
             // wraps it.
             const uint32_t ma = static_cast<uint32_t>(y * 80 + x / 4);
             return pattern(static_cast<uint16_t>(ma << 2), x & 3);
         }},
        {"word addressing",
         {{0x17, 0xA3}},
         320,
         240,
         [](int x, int y) {
             const uint32_t ma = static_cast<uint32_t>(y * 80 + x / 4);
             // Bit 15 of the counter fills the free low bit. The counter stays below 19200 here,
             // so that bit is 0 and only even offsets are shown.
             return pattern(static_cast<uint16_t>(ma << 1 | ((ma >> 15) & 1)), x & 3);
         }},
        {"word addressing, bit 0 from MA13",
         {{0x17, 0x83}},
         320,
         240,
         [](int x, int y) {
             const uint32_t ma = static_cast<uint32_t>(y * 80 + x / 4);
             // Bit 13 becomes 1 from counter 8192 on (row 102, x = 128), where the address is
             // 4001h instead of 4000h. The upper and lower parts of the picture thus read even and
             // odd offsets.
             return pattern(static_cast<uint16_t>(ma << 1 | ((ma >> 13) & 1)), x & 3);
         }},
        {"count by 2",
         {{0x17, 0xEB}},
         320,
         240,
         [](int x, int y) { return pattern(static_cast<uint16_t>(y * 80 + x / 8), x & 3); }},
        {"count by 4",
         {{0x14, 0x20}},
         320,
         240,
         [](int x, int y) { return pattern(static_cast<uint16_t>(y * 80 + x / 16), x & 3); }},
        {"row scan counter into address bit 13",
         {{0x17, 0xE2}},
         320,
         240,
         [](int x, int y) {
             // Address bit 13 is replaced by bit 0 of the row scan counter. The frame shows the
             // first scan line of each row, where that bit is 0, so counter 8192 shows offset 0
             // again.
             return pattern(static_cast<uint16_t>((y * 80 + x / 4) & ~0x2000), x & 3);
         }},
        {"byte panning 2",
         {{0x08, 0x40}},
         320,
         240,
         [](int x, int y) { return pixel(y * 80 + 2, x); }},
        {"start address 1000",
         {{0x0C, 0x03}, {0x0D, 0xE8}},
         320,
         240,
         [](int x, int y) { return pixel(1000 + y * 80, x); }},
        {"376 wide, 564 rows",
         {{0x01, 0x5D}, {0x07, 0xF0}, {0x09, 0x60}, {0x12, 0x33}},
         376,
         564,
         [](int x, int y) { return pixel(y * 80, x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the registers of the case before, including those the new one does not mention.
        prepare();
        crtc(0x11, 0x2C); // unprotected for the pokes
        for (auto [index, value] : c.crtc)
            crtc(index, value);
        // The start address registers reach the display only at a retrace, so without this the
        // start address case would still show offset 0.
        ASSERT_TRUE(wait_retrace());
        Frame frame;
        vga.render(frame);
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        // Counting the wrong pixels gives one failure per case instead of one message per pixel.
        int wrong = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                wrong += index_at(frame, x, y) != c.expect(x, y);
        EXPECT_EQ(wrong, 0);
        // Every changed register changes the picture against the baseline.
        if (&c != &cases[0]) {
            // Guards the table itself: a case whose expected picture equalled the baseline would
            // pass even if its register were ignored. A different size is proof enough.
            bool differs = frame.width != 320 || frame.height != 240;
            for (int y = 0; y < frame.height && !differs; ++y)
                for (int x = 0; x < frame.width && !differs; ++x)
                    differs = index_at(frame, x, y) != pixel(y * 80, x);
            EXPECT_TRUE(differs);
        }
    }
}

// Rows of the frame that show plane offset `offset` at their left.
int rows_showing(const Frame& f, uint32_t offset, int (*pixel_of)(uint32_t, int)) {
    int count = 0;
    for (int y = 0; y < f.height; ++y) {
        bool all = true;
        // Samples every seventh pixel. As 7 and 4 have no common factor, the samples go through
        // all four planes.
        for (int x = 0; x < f.width && all; x += 7)
            all = ScanoutTest::index_at(f, x, y) == pixel_of(offset, x);
        count += all;
    }
    return count;
}

TEST_F(ScanoutTest, LineCompareRestartsAtOffset0OnTheScanLineAfterIt) {
    // A start other than 0 makes the part above the split differ from the part below, which begins
    // at offset 0.
    set_start(4000);
    ASSERT_TRUE(wait_retrace());
    struct Case {
        uint8_t lc_low, overflow, max_scan;
        int first_split_line; // -1: no split on screen
    };
    const Case cases[] = {
        {0x2B, 0x3E, 0x01, 300}, // 299: bit 8 from 07h
        {0x2A, 0x3E, 0x01, 299}, // 298: the split starts between the two lines of a row
        {0x2B, 0x2E, 0x01, 44},  // without bit 8: 43
        {0x2B, 0x3E, 0x41, -1},  // bit 9 from 09h: 811, below the screen
        {0x00, 0x2E, 0x01, 1},   // 0: everything but the first scan line
        {0xFF, 0x3E, 0x41, -1},  // 3FFh: no split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_split_line);
        crtc(0x18, c.lc_low);
        // prepare() left registers 00h to 07h protected, but 3Eh and 2Eh differ only in bit 4,
        // which is the one that still gets through.
        crtc(0x07, c.overflow);
        crtc(0x09, c.max_scan);
        Frame lines;
        vga.render_scanlines(lines);
        ASSERT_EQ(lines.height, 480);
        for (int s = 0; s < lines.height; ++s) {
            const bool below = c.first_split_line >= 0 && s >= c.first_split_line;
            const int local = below ? s - c.first_split_line : s;
            const uint32_t row_start = (below ? 0 : 4000) + (local / 2) * 80;
            for (int x : {0, 1, 2, 3, 4, 150, 319})
                ASSERT_EQ(index_at(lines, x, s), pixel(row_start, x)) << "scan line " << s;
        }
    }

    // Rows of the frame: a split at row 150 shows offset 0 in row 150.
    crtc(0x18, 0x2B);
    crtc(0x07, 0x3E);
    crtc(0x09, 0x01);
    Frame frame;
    vga.render(frame);
    ASSERT_EQ(frame.height, 240);
    EXPECT_EQ(index_at(frame, 9, 149), pixel(4000 + 149 * 80, 9));
    EXPECT_EQ(index_at(frame, 9, 150), pixel(0, 9));
    // Row 239 is 89 rows below the split at row 150, and the rows there count from offset 0 and
    // not from 4000.
    EXPECT_EQ(index_at(frame, 9, 239), pixel(89 * 80, 9));
    EXPECT_EQ(rows_showing(frame, 0, pixel), 1);
}

TEST_F(ScanoutTest, PresetRowScanStartsTheTopRowPartWay) {
    crtc(0x08, 0x01); // the top row has one scan line left
    Frame lines;
    vga.render_scanlines(lines);
    ASSERT_EQ(lines.height, 480);
    for (int s : {0, 1, 2, 3, 4, 477, 478, 479}) {
        const int row = (s + 1) / 2;
        EXPECT_EQ(index_at(lines, 6, s), pixel(row * 80, 6)) << "scan line " << s;
    }
    // One scan line a row and a preset above it: the counter runs on to 31 and
    // wraps, so the first row lasts 32 scan lines.
    crtc(0x09, 0x40);
    vga.render_scanlines(lines);
    EXPECT_EQ(index_at(lines, 6, 31), pixel(0, 6));
    EXPECT_EQ(index_at(lines, 6, 32), pixel(80, 6));
}

TEST_F(ScanoutTest, PelPanningShiftsByWholePixels) {
    for (uint8_t pan : {0, 2, 4, 6}) {
        ac(0x13, pan);
        Frame frame;
        vga.render(frame);
        // In 256-colour mode the panning register counts half pixels, so 4 means two pixels to the
        // left.
        const int shift = pan / 2;
        // The right edge is included because panning needs data from beyond the row: x = 319 with
        // a shift of 3 is pixel 322, which comes from the byte after the row's 80.
        for (int y : {0, 17, 239})
            for (int x : {0, 1, 2, 3, 4, 5, 318, 319})
                ASSERT_EQ(index_at(frame, x, y), pixel(y * 80, x + shift))
                    << "pan " << int(pan) << " at " << x << "," << y;
    }
}

TEST_F(ScanoutTest, ModeControlBit5StopsPanningBelowTheSplit) {
    crtc(0x18, 0x2B); // split after scan line 299: row 150
    // Clears bit 6 as well, which is bit 9 of the line compare. With the 41h from prepare() the
    // compare would be 811 and no split would appear.
    crtc(0x09, 0x01);
    ac(0x13, 0x04); // two pixels
    for (uint8_t mode_control : {0x41, 0x61}) {
        ac(0x10, mode_control);
        Frame frame;
        vga.render(frame);
        // Bit 20h of Mode Control makes panning apply above the split only.
        const int below_shift = (mode_control & 0x20) ? 0 : 2;
        for (int x : {0, 1, 2, 3, 100, 319}) {
            EXPECT_EQ(index_at(frame, x, 10), pixel(10 * 80, x + 2));
            // Row 160 is the tenth below the split and, with the start address at 0, holds the
            // same data as row 10. Only the panning can make the two rows differ.
            EXPECT_EQ(index_at(frame, x, 160), pixel(10 * 80, x + below_shift))
                << "mode control " << int(mode_control);
        }
    }
}

TEST_F(ScanoutTest, StartAddressIsTakenOverAtTheNextRetraceOnly) {
    set_start(800);
    // The registers are written but no retrace has begun, so the display still uses the old start.
    EXPECT_EQ(vga.display_start(), 0);
    Frame frame;
    vga.render(frame);
    EXPECT_EQ(index_at(frame, 5, 0), pixel(0, 5));
    // Reads of the status port outside retrace do not take it over.
    while (vga.read_port(Status1) & 0x08) {
    }
    vga.read_port(Status1);
    EXPECT_EQ(vga.display_start(), 0);

    const uint64_t before = vga.retraces();
    ASSERT_TRUE(wait_retrace());
    // Exactly one retrace separates the write from its effect.
    EXPECT_EQ(vga.retraces(), before + 1);
    EXPECT_EQ(vga.display_start(), 800);
    vga.render(frame);
    EXPECT_EQ(rows_showing(frame, 800, pixel), 1);
    EXPECT_EQ(index_at(frame, 5, 0), pixel(800, 5));
    EXPECT_EQ(index_at(frame, 5, 3), pixel(800 + 3 * 80, 5));

    // The high byte alone, written during the retrace, waits for the next one.
    crtc(0x0C, 0x10);
    EXPECT_EQ(vga.display_start(), 800);
    // The adapter is still inside the retrace that took over 800; wait_retrace() lets it end and
    // catches the next one.
    ASSERT_TRUE(wait_retrace());
    // Only the high byte was rewritten, so the low byte 20h of 800 (0320h) stays and the start
    // becomes 1020h.
    EXPECT_EQ(vga.display_start(), 0x1000 | (800 & 0xFF));
}

TEST_F(ScanoutTest, AttributeModeDecidesHowPlanesBecomePixels) {
    // Clears bit 6, the 256-colour bit. Each of the 80 bytes in a row then gives eight pixels
    // instead of four, which doubles the width to 640.
    ac(0x10, 0x01); // 16 colours: each byte holds eight pixels of one bit plane
    Frame frame;
    vga.render(frame);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 240);
    // Bit 7 of each plane's first byte gives pixel 0's four colour bits.
    int colour = 0;
    // Plane p supplies bit p of the colour, and the leftmost pixel is the top bit of the byte.
    for (int p = 0; p < 4; ++p)
        colour |= ((pattern(0, p) >> 7) & 1) << p;
    EXPECT_EQ(index_at(frame, 0, 0), colour) << "identity attribute palette";
}

} // namespace
