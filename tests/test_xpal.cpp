// Palette routines of the Mode X library on the stand-in DAC: both buffer
// layouts through the DAC and back, colour wrap past 255, rotations,
// darkened copies and writes, and the retrace pacing read from the bus trace.

#include "machine.h"
#include "modex.h"
#include "pc.h"
#include "support.h"
#include "vga/vga.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

pc::Vga& vga() {
    return pc::Machine::get().vga();
}

// An assertion that fails in SetUp keeps the test body from running, so no test works on an
// adapter whose mode was refused. The reset before it gives every test a fresh machine, whatever
// the previous one left in the DAC.
class XPal : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::Machine::reset(kit_test::headless_settings());
        ASSERT_EQ(x_set_mode(0, 320), 320);
    }
};

// Distinct 6-bit values for every component of every entry.
std::vector<uint8_t> sample_entries(int count, int salt = 0) {
    std::vector<uint8_t> bytes(3 * count);
    // The step 7 is odd, so the bytes run through all 64 values before repeating, and entries less
    // than 64 apart differ. With salt 0, entry 0 is 0, 7, 14 and entry 1 is 21, 28, 35. Staying
    // below 64 lets a value come back from the DAC unchanged.
    for (int i = 0; i < 3 * count; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + salt) % 64);
    return bytes;
}

// Asks the adapter object directly, so a palette write can be checked without relying on the
// library's own read routines.
std::array<uint8_t, 3> dac(int colour) {
    return {vga().dac_value(colour, 0), vga().dac_value(colour, 1), vga().dac_value(colour, 2)};
}

// k counts entries from the start of the buffer, not DAC colours. A struc buffer needs header = 2
// to step over its first-colour and count bytes.
std::array<uint8_t, 3> entry(const std::vector<uint8_t>& bytes, int k, int header = 0) {
    return {bytes[header + 3 * k], bytes[header + 3 * k + 1], bytes[header + 3 * k + 2]};
}

// What a DAC transfer did, from its bus trace: the entries written and, for
// every run of Input Status 1 reads, how many entries preceded it, whether
// it saw the display outside a retrace and whether it ended inside one.
struct StatusRun {
    // Index writes to 3C8h seen before the run began; 0 means the wait came before the first
    // entry.
    int after_entries;
    bool saw_outside;
    bool ended_inside;
};
struct Transfer {
    // Filled from writes to 3C8h, so it matches the number of entries just when the routine sends
    // an index for every entry instead of leaning on the DAC's auto-increment.
    std::vector<uint8_t> written_colours; // DAC write index of each entry
    std::vector<uint8_t> data;            // bytes written to 3C9h
    int data_reads = 0;
    std::vector<StatusRun> waits;
    // Counts status reads as well as DAC accesses, so 0 proves that a call neither waited nor
    // transferred anything.
    int port_events = 0;
};

Transfer read_trace() {
    Transfer t;
    bool in_run = false;
    for (const pc::BusEvent& e : vga().trace()) {
        // Memory accesses are dropped before in_run is touched, so one falling between two status
        // reads does not split a wait in two.
        if (e.kind != pc::BusEvent::PortRead && e.kind != pc::BusEvent::PortWrite)
            continue;
        ++t.port_events;
        const bool status = e.kind == pc::BusEvent::PortRead && e.address == 0x3DA;
        if (status) {
            // Consecutive reads of 3DAh fold into one StatusRun, however long the polling loop
            // spins; the entry count is taken at the first of them.
            if (!in_run)
                t.waits.push_back({static_cast<int>(t.written_colours.size()), false, false});
            in_run = true;
            // Bit 3 of Input Status 1 is set during vertical retrace. One clear reading is enough
            // for saw_outside, while ended_inside is overwritten by every read and so keeps the
            // state at the last one.
            t.waits.back().saw_outside |= !(e.value & 0x08);
            t.waits.back().ended_inside = (e.value & 0x08) != 0;
            continue;
        }
        // Any other port access closes the run, so the next status read opens a new one with the
        // entry count reached by then.
        in_run = false;
        if (e.kind == pc::BusEvent::PortWrite && e.address == 0x3C8)
            t.written_colours.push_back(e.value);
        else if (e.kind == pc::BusEvent::PortWrite && e.address == 0x3C9)
            t.data.push_back(e.value);
        else if (e.kind == pc::BusEvent::PortRead && e.address == 0x3C9)
            ++t.data_reads;
    }
    return t;
}

// The trace is emptied first so that earlier port traffic is not counted, and summarised before
// the second clear discards it. Recording stops before read_trace, which leaves the summary with
// the events of the call alone.
template <typename F> Transfer traced(F&& call) {
    vga().clear_trace();
    vga().set_trace(true);
    call();
    vga().set_trace(false);
    Transfer t = read_trace();
    vga().clear_trace();
    return t;
}

std::vector<int> wait_positions(const Transfer& t) {
    std::vector<int> at;
    for (const StatusRun& r : t.waits)
        at.push_back(r.after_entries);
    return at;
}

TEST_F(XPal, RawPaletteRoundTripsThroughTheDac) {
    const std::vector<uint8_t> palette = sample_entries(256);
    x_put_pal_raw(palette.data(), 256, 0);
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(dac(c), entry(palette, c)) << "colour " << c;
    // The four spare bytes hold EEh, a value above the 6-bit range, so an overrun by DAC data
    // cannot be mistaken for the filler.
    std::vector<uint8_t> back(768 + 4, 0xEE);
    x_get_pal_raw(back.data(), 256, 0);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), back.begin()));
    EXPECT_EQ(back[768], 0xEE); // nothing past the entries

    std::vector<uint8_t> part(3 * 5);
    x_get_pal_raw(part.data(), 5, 100);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(entry(part, k), entry(palette, 100 + k));
}

TEST_F(XPal, StrucPaletteRoundTripsThroughTheDac) {
    const std::vector<uint8_t> palette = sample_entries(256);
    x_put_pal_raw(palette.data(), 256, 0);

    std::vector<uint8_t> struc(2 + 3 * 20);
    x_get_pal_struc(struc.data(), 20, 40);
    EXPECT_EQ(struc[0], 40);
    EXPECT_EQ(struc[1], 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(entry(struc, k, 2), entry(palette, 40 + k));

    // Salt 31 makes every byte differ from what colours 40 to 59 hold: the old bytes there start
    // at 8 (840 mod 64), the new ones at 31, and both step by 7. A write that did nothing would
    // therefore fail.
    const std::vector<uint8_t> other = sample_entries(20, 31);
    std::memcpy(struc.data() + 2, other.data(), other.size());
    x_put_pal_struc(struc.data());
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(dac(40 + k), entry(other, k));
    // Colours 39 and 60 border the 20 entries from 40 on, so an error of one in the start or the
    // count shows here.
    EXPECT_EQ(dac(39), entry(palette, 39));
    EXPECT_EQ(dac(60), entry(palette, 60));
}

TEST_F(XPal, FullStrucReadStoresCountZeroAndWritesNothingBack) {
    const std::vector<uint8_t> palette = sample_entries(256);
    x_put_pal_raw(palette.data(), 256, 0);
    // The count field is one byte, so 256 is stored as 0 although all 768 colour bytes are
    // delivered. Index 770 is the first byte past the header and entries.
    std::vector<uint8_t> struc(2 + 768 + 1, 0xEE);
    x_get_pal_struc(struc.data(), 256, 0);
    EXPECT_EQ(struc[0], 0);
    EXPECT_EQ(struc[1], 0);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), struc.begin() + 2));
    EXPECT_EQ(struc[770], 0xEE);

    // Handing the same buffer back reads the 0 as no entries, not as 256, and returns before even
    // the retrace wait. A full palette therefore has to be written through the raw form.
    const Transfer t = traced([&] { x_put_pal_struc(struc.data()); });
    EXPECT_EQ(t.port_events, 0);
}

TEST_F(XPal, ColoursWrapPast255) {
    const std::vector<uint8_t> before = sample_entries(256, 3);
    x_put_pal_raw(before.data(), 256, 0);
    const std::vector<uint8_t> ten = sample_entries(10, 50);
    // Entries 0 to 5 land in colours 250 to 255 and entries 6 to 9 in colours 0 to 3; colours 4
    // and 249 stay as they were.
    const Transfer t = traced([&] { x_put_pal_raw(ten.data(), 10, 250); });
    const std::vector<uint8_t> expected_index = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3};
    EXPECT_EQ(t.written_colours, expected_index);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(dac((250 + k) % 256), entry(ten, k));
    EXPECT_EQ(dac(4), entry(before, 4));
    EXPECT_EQ(dac(249), entry(before, 249));

    // Reading wraps too, and a start colour is taken in 8 bits.
    std::vector<uint8_t> back(30);
    // 506 has the low byte 250, so this reads the same ten wrapped entries.
    x_get_pal_raw(back.data(), 10, 250 + 256);
    EXPECT_EQ(back, ten);
}

TEST_F(XPal, TransposeMovesTheColoursAndKeepsTheNewStart) {
    const std::vector<uint8_t> palette = sample_entries(256, 9);
    x_put_pal_raw(palette.data(), 256, 0);
    std::vector<uint8_t> struc(2 + 3 * 8);
    x_get_pal_struc(struc.data(), 8, 0);
    // Rewrites the first-colour byte in the caller's buffer and sends the entries to colours 16 to
    // 23. The DAC's old range is not cleared, which is why colours 0 to 7 are compared with the
    // same entries below.
    x_transpose_pal_struc(struc.data(), 16);
    EXPECT_EQ(struc[0], 16);
    EXPECT_EQ(struc[1], 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(dac(16 + k), entry(palette, k));
        EXPECT_EQ(dac(k), entry(palette, k));
    }
    EXPECT_EQ(dac(24), entry(palette, 24));
}

TEST_F(XPal, SetRgbWritesOneEntryWithoutWaiting) {
    // A single entry goes out at once, with no status read, so a caller who wants it inside a
    // retrace has to do the waiting.
    const Transfer t = traced([] { x_set_rgb(77, 1, 2, 63); });
    EXPECT_TRUE(t.waits.empty());
    EXPECT_EQ(t.written_colours, std::vector<uint8_t>{77});
    EXPECT_EQ(dac(77), (std::array<uint8_t, 3>{1, 2, 63}));
}

TEST_F(XPal, PlainWritesWaitOnceThenCheckEvery61Entries) {
    const std::vector<uint8_t> palette = sample_entries(256);
    const Transfer t = traced([&] { x_put_pal_raw(palette.data(), 256, 0); });
    EXPECT_EQ(t.written_colours.size(), 256u);
    EXPECT_EQ(t.data, palette);
    // 61 entries are 183 data bytes. 256 is 4 * 61 + 12, so four checks follow the opening wait
    // and the last 12 entries run on without another.
    EXPECT_EQ(wait_positions(t), (std::vector<int>{0, 61, 122, 183, 244}));
    ASSERT_FALSE(t.waits.empty());
    // The first is a wait for the start of a retrace, the others only for
    // being inside one; each ends inside it.
    EXPECT_TRUE(t.waits[0].saw_outside);
    for (const StatusRun& r : t.waits)
        EXPECT_TRUE(r.ended_inside);

    // The struc form paces the same way; a group boundary at the last
    // entry still checks.
    std::vector<uint8_t> struc(2 + 3 * 122);
    struc[0] = 5;
    struc[1] = 122;
    const Transfer s = traced([&] { x_put_pal_struc(struc.data()); });
    EXPECT_EQ(wait_positions(s), (std::vector<int>{0, 61, 122}));
}

TEST_F(XPal, ZeroColours) {
    const std::vector<uint8_t> palette = sample_entries(1);
    // A write of no entries returns before the wait, unlike the read below, which polls for a
    // retrace and then fetches nothing.
    EXPECT_EQ(traced([&] { x_put_pal_raw(palette.data(), 0, 7); }).port_events, 0);

    // Reading nothing still waits for a retrace.
    std::vector<uint8_t> buffer(4, 0xEE);
    const Transfer t = traced([&] { x_get_pal_raw(buffer.data(), 0, 7); });
    EXPECT_EQ(wait_positions(t), std::vector<int>{0});
    EXPECT_TRUE(t.waits[0].saw_outside);
    EXPECT_TRUE(t.waits[0].ended_inside);
    EXPECT_EQ(t.data_reads, 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xEE));
}

TEST_F(XPal, ReadsRunAfterOneWait) {
    std::vector<uint8_t> buffer(768);
    const Transfer t = traced([&] { x_get_pal_raw(buffer.data(), 256, 0); });
    EXPECT_EQ(wait_positions(t), std::vector<int>{0});
    // 256 entries of three bytes follow the single wait in one go; reads have no group checks like
    // those of the writes.
    EXPECT_EQ(t.data_reads, 768);
}

TEST_F(XPal, RotationsMoveWholeEntries) {
    // The tens digit tells the entry and the units digit the component, so a rotation by bytes
    // instead of whole entries would show. A non-zero direction sends the first entry to the end;
    // zero brings the last one to the front.
    const std::vector<uint8_t> e = {1, 2, 3, 11, 12, 13, 21, 22, 23};
    std::vector<uint8_t> raw = e;
    x_rot_pal_raw(raw.data(), 1, 3);
    EXPECT_EQ(raw, (std::vector<uint8_t>{11, 12, 13, 21, 22, 23, 1, 2, 3}));
    raw = e;
    x_rot_pal_raw(raw.data(), 0, 3);
    EXPECT_EQ(raw, (std::vector<uint8_t>{21, 22, 23, 1, 2, 3, 11, 12, 13}));
    raw = e;
    x_rot_pal_raw(raw.data(), -1, 3); // any non-zero direction
    EXPECT_EQ(raw, (std::vector<uint8_t>{11, 12, 13, 21, 22, 23, 1, 2, 3}));
    // Counts of 0 and 1 have nothing to exchange and must leave the buffer as it is.
    raw = e;
    x_rot_pal_raw(raw.data(), 1, 0);
    EXPECT_EQ(raw, e);
    x_rot_pal_raw(raw.data(), 0, 1);
    EXPECT_EQ(raw, e);

    // The struc form takes its count from the header and leaves the header
    // and what follows the entries alone.
    std::vector<uint8_t> struc = {9, 3, 1, 2, 3, 11, 12, 13, 21, 22, 23, 99};
    x_rot_pal_struc(struc.data(), 1);
    EXPECT_EQ(struc, (std::vector<uint8_t>{9, 3, 11, 12, 13, 21, 22, 23, 1, 2, 3, 99}));
    // One turn forward and two back leave a net single turn back, so entry 3 ends up first. The
    // trailing 99 shows that the move stops at the header's count.
    x_rot_pal_struc(struc.data(), 0);
    x_rot_pal_struc(struc.data(), 0);
    EXPECT_EQ(struc, (std::vector<uint8_t>{9, 3, 21, 22, 23, 1, 2, 3, 11, 12, 13, 99}));
    std::vector<uint8_t> empty = {9, 0, 5, 6, 7};
    x_rot_pal_struc(empty.data(), 1);
    EXPECT_EQ(empty, (std::vector<uint8_t>{9, 0, 5, 6, 7}));

    // 256 raw entries: a full turn either way gives the palette back.
    std::vector<uint8_t> full = sample_entries(256);
    const std::vector<uint8_t> original = full;
    x_rot_pal_raw(full.data(), 1, 256);
    EXPECT_EQ(entry(full, 255), entry(original, 0));
    EXPECT_EQ(entry(full, 0), entry(original, 1));
    // Together with the turn above this makes 256, which brings every entry home; the loop after
    // it does the same in the other direction.
    for (int i = 0; i < 255; ++i)
        x_rot_pal_raw(full.data(), 1, 256);
    EXPECT_EQ(full, original);
    for (int i = 0; i < 256; ++i)
        x_rot_pal_raw(full.data(), 0, 256);
    EXPECT_EQ(full, original);
}

// Builds the header and entries by hand. The count is cut to a byte, so 256 entries would yield a
// count of 0.
std::vector<uint8_t> struc_of(uint8_t first, const std::vector<uint8_t>& entries) {
    std::vector<uint8_t> s(2 + entries.size());
    s[0] = first;
    s[1] = static_cast<uint8_t>(entries.size() / 3);
    std::copy(entries.begin(), entries.end(), s.begin() + 2);
    return s;
}

struct ContrastCase {
    uint8_t intensity;
    int darkening; // taken from every value, floored at 0
};

TEST_F(XPal, ContrastCopyDarkensEveryValue) {
    const std::vector<uint8_t> values = {0, 1, 20, 26, 27, 28, 40, 62, 63, 63, 0, 5};
    const std::vector<uint8_t> src = struc_of(30, values);
    // The darkening is 127 minus the low seven bits of the intensity. For 100 that is 27; 192 has
    // the low bits 64 and gives 63, and 128 has none and gives 127.
    const ContrastCase cases[] = {{127, 0}, {255, 0}, {126, 1},   {100, 27}, {65, 62},
                                  {64, 63}, {0, 127}, {128, 127}, {192, 63}, {193, 62}};
    for (const ContrastCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.intensity));
        std::vector<uint8_t> dest(src.size() + 1, 0xEE);
        const uint16_t result = x_cpcontrast_pal_struc(src.data(), dest.data(), c.intensity);
        EXPECT_EQ(dest[0], 30);
        EXPECT_EQ(dest[1], 4);
        // The expected result carries the OR of all darkened values in its low byte and the OR of
        // the green ones in its high byte, so it is 0 exactly when the copy is all black.
        uint8_t any = 0, any_green = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const int expected = values[i] > c.darkening ? values[i] - c.darkening : 0;
            EXPECT_EQ(dest[2 + i], expected) << "value " << i;
            any |= static_cast<uint8_t>(expected);
            if (i % 3 == 1)
                any_green |= static_cast<uint8_t>(expected);
        }
        EXPECT_EQ(dest.back(), 0xEE);
        EXPECT_EQ(result, any | (any_green << 8));
        EXPECT_EQ(result == 0, any == 0);
    }
    std::vector<uint8_t> dest(src.size());
    EXPECT_NE(x_cpcontrast_pal_struc(src.data(), dest.data(), 127), 0);
    EXPECT_EQ(dest, src);
    // 64 takes 63 from every value, the 6-bit maximum, so this intensity and those below it give
    // black. A caller can stop a fade on the zero result.
    EXPECT_EQ(x_cpcontrast_pal_struc(src.data(), dest.data(), 64), 0);
    EXPECT_EQ(x_cpcontrast_pal_struc(src.data(), dest.data(), 0), 0);

    // Red alone: non-zero result with a zero high byte; green alone: both.
    const std::vector<uint8_t> red = struc_of(0, {40, 0, 0});
    const std::vector<uint8_t> green = struc_of(0, {0, 40, 0});
    std::vector<uint8_t> out(5);
    EXPECT_EQ(x_cpcontrast_pal_struc(red.data(), out.data(), 127), 0x0028);
    EXPECT_EQ(x_cpcontrast_pal_struc(green.data(), out.data(), 127), 0x2828);

    // A count of 0 does nothing.
    const std::vector<uint8_t> none = {3, 0, 10, 10, 10};
    std::vector<uint8_t> untouched(5, 0xEE);
    // The destination keeps even its header bytes, so the caller cannot expect a valid struc there
    // after an empty source.
    EXPECT_EQ(x_cpcontrast_pal_struc(none.data(), untouched.data(), 127), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(5, 0xEE));
}

TEST_F(XPal, DarkenedWritesLeaveTheBufferAndPaceEvery41Entries) {
    const std::vector<uint8_t> entries = sample_entries(100);
    const std::vector<uint8_t> struc = struc_of(200, entries);
    const std::vector<uint8_t> copy = struc;
    const Transfer t = traced([&] { x_put_contrast_pal_struc(struc.data(), 100); });
    EXPECT_EQ(struc, copy);
    // Darkened writes check after 41 entries, not 61: 100 is 2 * 41 + 18, which gives two checks
    // after the opening wait.
    EXPECT_EQ(wait_positions(t), (std::vector<int>{0, 41, 82}));
    EXPECT_TRUE(t.waits[0].saw_outside);
    for (const StatusRun& r : t.waits)
        EXPECT_TRUE(r.ended_inside);
    ASSERT_EQ(t.written_colours.size(), 100u);
    // Entry 55 is colour 200 + 55 = 255 and entry 56 wraps to 0.
    EXPECT_EQ(t.written_colours[55], static_cast<uint8_t>(255));
    EXPECT_EQ(t.written_colours[56], 0);
    for (int k = 0; k < 100; ++k)
        for (int c = 0; c < 3; ++c) {
            const int v = entries[3 * k + c];
            ASSERT_EQ(vga().dac_value((200 + k) % 256, c), v > 27 ? v - 27 : 0) << "entry " << k;
        }

    // The same as writing a darkened copy.
    std::vector<uint8_t> dark(struc.size());
    x_cpcontrast_pal_struc(struc.data(), dark.data(), 100);
    // Reading 100 entries from 200 writes the same header as struc has, so the buffers can be
    // compared whole.
    std::vector<uint8_t> back(2 + 300);
    x_get_pal_struc(back.data(), 100, 200);
    EXPECT_EQ(back, dark);

    const std::vector<uint8_t> none = {3, 0};
    EXPECT_EQ(traced([&] { x_put_contrast_pal_struc(none.data(), 100); }).port_events, 0);
}

// Any 256-colour mode will do, the BIOS's mode 13h included.
TEST_F(XPal, WorksInMode13h) {
    x_text_mode();
    REGS regs{};
    // AH = 00h sets the video mode in AL, here 13h. The routines are then used without any
    // x_set_mode after the switch to text mode.
    regs.x.ax = 0x0013;
    int86(0x10, &regs, &regs);
    const std::vector<uint8_t> palette = sample_entries(16, 4);
    x_put_pal_raw(palette.data(), 16, 32);
    std::vector<uint8_t> back(48);
    x_get_pal_raw(back.data(), 16, 32);
    EXPECT_EQ(back, palette);
}

} // namespace
