// Mode setting, screen geometry, pages, panning and the split screen of the
// unchained 256-colour modes. The screen state lives in the variables below,
// which every other module of the library and its callers read.

#include "modex.h"
#include "pc.h"
#include "xregs.h"

#include <cstddef>

// ---- Screen state -------------------------------------------------------------

uint16_t CurrXMode;
uint8_t InGraphics;
// Counted in byte addresses: one address covers four neighbouring pixels, one in each plane, so
// this is the pixel width divided by 4.
uint16_t ScrnPhysicalByteWidth;
uint16_t ScrnPhysicalPixelWidth;
uint16_t ScrnPhysicalHeight;
// 0 after a call that went through, 1 after one that was refused. x_set_mode reports a bad mode by
// returning -1 instead.
uint8_t ErrorValue;
// Set once by x_set_splitscreen and kept at 1 while the band is hidden, because its memory stays
// reserved until the next x_set_mode.
uint8_t SplitScrnActive;
uint16_t DoubleBufferActive;
// The line given to x_set_splitscreen. x_adjust_splitscreen compares against it but does not
// change it, so it stays the highest allowed position and the one x_show_splitscreen goes back to.
uint16_t SplitScrnScanLine;
uint16_t SplitScrnVisibleHeight;
uint16_t SplitScrnOffs;
// 0 without a split screen. With one, the band is displayed from offset 0, so page 0 starts right
// after the band's bytes.
uint16_t Page0_Offs;
uint16_t Page1_Offs;
// Offset of the memory behind the visible pages. x_mouse_init takes its save area from here and
// moves it on, while x_set_doublebuffer computes it afresh, so set up double buffering before
// taking anything from it.
uint16_t NonVisual_Offs;
uint16_t ScrnLogicalByteWidth;
uint16_t ScrnLogicalPixelWidth;
uint16_t ScrnLogicalHeight;
int16_t MaxScrollX;
int16_t MaxScrollY;
uint16_t VisiblePageIdx;
uint16_t PageAddrTable[2];
int16_t TopClip;
int16_t BottomClip;
int16_t LeftClip;
// In byte columns of four pixels, not in pixels: SetLogicalScrWidth sets it to
// ScrnLogicalByteWidth.
int16_t RightClip;
uint16_t PhysicalStartByteX;
uint16_t PhysicalStartPixelX;
uint16_t PhysicalStartY;

namespace {

using namespace xregs;

constexpr uint8_t SEQ_RESET = 0x00;
constexpr uint8_t SEQ_MEMORY_MODE = 0x04;
constexpr uint8_t GC_READ_MAP = 0x04;
constexpr uint8_t CRTC_OVERFLOW = 0x07;
constexpr uint8_t CRTC_MAX_SCAN = 0x09;
constexpr uint8_t CRTC_START_HIGH = 0x0C;
constexpr uint8_t CRTC_START_LOW = 0x0D;
constexpr uint8_t CRTC_VRETRACE_END = 0x11;
constexpr uint8_t CRTC_OFFSET = 0x13;
constexpr uint8_t CRTC_LINE_COMPARE = 0x18;
// Attribute Controller indexes with 20h added, so the screen stays on.
constexpr uint8_t ATTR_MODE_CONTROL = 0x30;
constexpr uint8_t ATTR_PEL_PANNING = 0x33;

// Horizontal Pel Panning values for a start column mod 4.
const uint8_t PelPanMask[4] = {0, 2, 4, 6};

// 1 when each row covers two scan lines. write_line_compare needs it to turn rows into scan lines.
uint8_t DoubleScanFlag;

// Mode parameter blocks: Misc Output (0 = keep mode 13h's), pair count, CRTC
// index/value pairs, then width and height as little-endian 16-bit values.
#define SIZE16(v) static_cast<uint8_t>((v)&0xFF), static_cast<uint8_t>((v) >> 8)

// clang-format off
constexpr uint8_t X320Y200[] = {
    0x00, 2,
    0x14, 0x00, 0x17, 0xE3,
    SIZE16(320), SIZE16(200)};
constexpr uint8_t X320Y240[] = {
    0xE3, 10,
    0x06, 0x0D, 0x07, 0x3E, 0x09, 0x41, 0x10, 0xEA, 0x11, 0xAC, 0x12, 0xDF,
    0x14, 0x00, 0x15, 0xE7, 0x16, 0x06, 0x17, 0xE3,
    SIZE16(320), SIZE16(240)};
constexpr uint8_t X360Y200[] = {
    0xE7, 8,
    0x00, 0x6B, 0x01, 0x59, 0x02, 0x5A, 0x03, 0x8E, 0x04, 0x5E, 0x05, 0x8A,
    0x14, 0x00, 0x17, 0xE3,
    SIZE16(360), SIZE16(200)};
constexpr uint8_t X360Y240[] = {
    0xE7, 17,
    0x00, 0x6B, 0x01, 0x59, 0x02, 0x5A, 0x03, 0x8E, 0x04, 0x5E, 0x05, 0x8A,
    0x06, 0x0D, 0x07, 0x3E, 0x09, 0x41, 0x10, 0xEA, 0x11, 0xAC, 0x12, 0xDF,
    0x13, 0x2D, 0x14, 0x00, 0x15, 0xE7, 0x16, 0x06, 0x17, 0xE3,
    SIZE16(360), SIZE16(240)};
constexpr uint8_t X376Y282[] = {
    0xE7, 18,
    0x00, 0x6E, 0x01, 0x5D, 0x02, 0x5E, 0x03, 0x91, 0x04, 0x62, 0x05, 0x8F,
    0x06, 0x62, 0x07, 0xF0, 0x09, 0x61, 0x0F, 0x31, 0x10, 0x37, 0x11, 0x89,
    0x12, 0x33, 0x13, 0x2F, 0x14, 0x00, 0x15, 0x3C, 0x16, 0x5C, 0x17, 0xE3,
    SIZE16(376), SIZE16(282)};
constexpr uint8_t X320Y400[] = {
    0xE3, 3,
    0x09, 0x40, 0x14, 0x00, 0x17, 0xE3,
    SIZE16(320), SIZE16(400)};
// Differs from X320Y240 only in the value for CRTC register 09h and in the doubled height, so a
// timing change in one belongs in the other too.
constexpr uint8_t X320Y480[] = {
    0xE3, 10,
    0x06, 0x0D, 0x07, 0x3E, 0x09, 0x40, 0x10, 0xEA, 0x11, 0xAC, 0x12, 0xDF,
    0x14, 0x00, 0x15, 0xE7, 0x16, 0x06, 0x17, 0xE3,
    SIZE16(320), SIZE16(480)};
constexpr uint8_t X360Y400[] = {
    0xE7, 9,
    0x00, 0x6B, 0x01, 0x59, 0x02, 0x5A, 0x03, 0x8E, 0x04, 0x5E, 0x05, 0x8A,
    0x09, 0x40, 0x14, 0x00, 0x17, 0xE3,
    SIZE16(360), SIZE16(400)};
constexpr uint8_t X360Y480[] = {
    0xE7, 17,
    0x00, 0x6B, 0x01, 0x59, 0x02, 0x5A, 0x03, 0x8E, 0x04, 0x5E, 0x05, 0x8A,
    0x06, 0x0D, 0x07, 0x3E, 0x09, 0x40, 0x10, 0xEA, 0x11, 0xAC, 0x12, 0xDF,
    0x13, 0x2D, 0x14, 0x00, 0x15, 0xE7, 0x16, 0x06, 0x17, 0xE3,
    SIZE16(360), SIZE16(480)};
constexpr uint8_t X360Y360[] = {
    0xE7, 15,
    0x00, 0x6B, 0x01, 0x59, 0x02, 0x5A, 0x03, 0x8E, 0x04, 0x5E, 0x05, 0x8A,
    0x09, 0x40, 0x10, 0x88, 0x11, 0x85, 0x12, 0x67, 0x13, 0x2D, 0x14, 0x00,
    0x15, 0x6D, 0x16, 0xBA, 0x17, 0xE3,
    SIZE16(360), SIZE16(360)};
constexpr uint8_t X376Y308[] = {
    0xE7, 18,
    0x00, 0x6E, 0x01, 0x5D, 0x02, 0x5E, 0x03, 0x91, 0x04, 0x62, 0x05, 0x8F,
    0x06, 0x62, 0x07, 0x0F, 0x09, 0x40, 0x0F, 0x31, 0x10, 0x37, 0x11, 0x89,
    0x12, 0x33, 0x13, 0x2F, 0x14, 0x00, 0x15, 0x3C, 0x16, 0x5C, 0x17, 0xE3,
    SIZE16(376), SIZE16(308)};
constexpr uint8_t X376Y564[] = {
    0xE7, 18,
    0x00, 0x6E, 0x01, 0x5D, 0x02, 0x5E, 0x03, 0x91, 0x04, 0x62, 0x05, 0x8F,
    0x06, 0x62, 0x07, 0xF0, 0x09, 0x60, 0x0F, 0x31, 0x10, 0x37, 0x11, 0x89,
    0x12, 0x33, 0x13, 0x2F, 0x14, 0x00, 0x15, 0x3C, 0x16, 0x5C, 0x17, 0xE3,
    SIZE16(376), SIZE16(564)};
// clang-format on

#undef SIZE16

// A block is its two header bytes, its pairs and the two sizes.
template <std::size_t N> constexpr bool well_formed(const uint8_t (&block)[N]) {
    // X320Y200 has 2 pairs, so 2 + 4 + 4 = 10 bytes. x_set_mode finds the sizes by stepping over
    // the pairs, so a wrong count would make it read them from the wrong place.
    return N == 2u + 2u * block[1] + 4u;
}
static_assert(well_formed(X320Y200));
static_assert(well_formed(X320Y240));
static_assert(well_formed(X360Y200));
static_assert(well_formed(X360Y240));
static_assert(well_formed(X376Y282));
static_assert(well_formed(X320Y400));
static_assert(well_formed(X320Y480));
static_assert(well_formed(X360Y400));
static_assert(well_formed(X360Y480));
static_assert(well_formed(X360Y360));
static_assert(well_formed(X376Y308));
static_assert(well_formed(X376Y564));

// Indexed by the mode number callers pass. The double-scanned modes must stay together at the
// front, since LAST_DOUBLE_SCANNED_MODE tells them apart by position alone.
const uint8_t* const ModeTable[12] = {X320Y200, X320Y240, X360Y200, X360Y240, X376Y282, X320Y400,
                                      X320Y480, X360Y400, X360Y480, X360Y360, X376Y308, X376Y564};

constexpr int16_t LAST_MODE = 11;
constexpr int16_t LAST_DOUBLE_SCANNED_MODE = 4;
// The Offset register holds 8 bits: at most 255 units of 8 pixels per row.
constexpr uint16_t MAX_OFFSET_UNITS = 255;

// One word write reaches two ports: the low byte selects the index and the high byte goes to the
// data port next to it. Index 18h with value 2Bh is sent as 2B18h.
void write_index_pair(uint16_t index_port, uint8_t index, uint8_t value) {
    outpw(index_port, static_cast<uint16_t>(index | (value << 8)));
}

// Runs before the mode number is checked, so a refused mode leaves the sizes at 0. The split
// screen divides by ScrnLogicalByteWidth and therefore needs an accepted mode first.
void clear_screen_state() {
    CurrXMode = 0;
    InGraphics = 0;
    ScrnPhysicalByteWidth = 0;
    ScrnPhysicalPixelWidth = 0;
    ScrnPhysicalHeight = 0;
    ErrorValue = 0;
    SplitScrnActive = 0;
    DoubleBufferActive = 0;
    SplitScrnScanLine = 0;
    SplitScrnVisibleHeight = 0;
    SplitScrnOffs = 0;
    Page0_Offs = 0;
    Page1_Offs = 0;
    NonVisual_Offs = 0;
    ScrnLogicalByteWidth = 0;
    ScrnLogicalPixelWidth = 0;
    ScrnLogicalHeight = 0;
    MaxScrollX = 0;
    MaxScrollY = 0;
    VisiblePageIdx = 0;
    PageAddrTable[0] = 0;
    PageAddrTable[1] = 0;
    TopClip = 0;
    BottomClip = 0;
    LeftClip = 0;
    RightClip = 0;
    PhysicalStartByteX = 0;
    PhysicalStartPixelX = 0;
    PhysicalStartY = 0;
}

// Zero words over the whole window, wrapping at its end.
void store_zero_words(uint16_t count) {
    uint16_t offset = 0;
    for (uint16_t i = 0; i < count; ++i) {
        vmem_write_word(offset, 0);
        // The 16-bit offset returns to 0 after 32768 words, so that count reaches each even offset
        // exactly once.
        offset = static_cast<uint16_t>(offset + 2);
    }
}

// Starts as a vertical retrace ends, so the clearing is not seen half done.
void clear_vram() {
    write_index_pair(SC_INDEX, MAP_MASK, 0x0F);
    // Both waits are needed: waiting only for the bit to clear would return at once in the middle
    // of a displayed frame.
    wait_status_set(VSYNC_BIT);
    wait_status_clear(VSYNC_BIT);
    store_zero_words(65535);
}

// The BIOS reloads the adapter's registers here, so any register changes of our own have to follow
// this call.
void bios_set_mode(uint8_t mode) {
    REGS regs{};
    regs.h.ah = 0x00;
    regs.h.al = mode;
    int86(0x10, &regs, &regs);
}

// The widest logical row (in units of 8 pixels) the Offset register can hold
// and that still leaves the 64 KiB window at least `height` rows tall.
uint16_t widest_offset_units(uint16_t height) {
    // A unit is two byte addresses per row. For 200 rows, 65535 / 200 / 2 gives 163 units, which
    // is 326 bytes or 1304 pixels; 200 such rows take 65200 bytes. The height must not be 0.
    uint16_t units = static_cast<uint16_t>(65535u / height / 2u);
    return units < MAX_OFFSET_UNITS ? units : MAX_OFFSET_UNITS;
}

// Raises the request to the physical width, rounds it down to a multiple of 8 pixels and caps it
// by memory: 500 becomes 62 units, 124 bytes, 496 pixels. It reads the physical sizes, so
// x_set_mode fills those in first.
void SetLogicalScrWidth(int16_t logicalscrwidth) {
    int16_t w = logicalscrwidth;
    if (w < static_cast<int16_t>(ScrnPhysicalPixelWidth)) {
        w = static_cast<int16_t>(ScrnPhysicalPixelWidth);
    }
    uint16_t units = static_cast<uint16_t>(w / 8);
    const uint16_t widest = widest_offset_units(ScrnPhysicalHeight);
    if (units > widest) {
        units = widest;
    }
    // Replaces the Offset value that some mode blocks load, so it has to come after the block's
    // pairs.
    write_index_pair(CRTC_INDEX, CRTC_OFFSET, static_cast<uint8_t>(units));
    ScrnLogicalByteWidth = static_cast<uint16_t>(units * 2);
    RightClip = static_cast<int16_t>(ScrnLogicalByteWidth);
    MaxScrollX = static_cast<int16_t>((ScrnLogicalByteWidth - ScrnPhysicalByteWidth) * 4);
    ScrnLogicalPixelWidth = static_cast<uint16_t>(ScrnLogicalByteWidth * 4);
    // Rounded down so that every row lies wholly in the window. With 80 bytes per row this gives
    // 819 rows, and in a 200-row mode MaxScrollY becomes 619 and NonVisual_Offs 16000.
    ScrnLogicalHeight = static_cast<uint16_t>(65535u / ScrnLogicalByteWidth);
    BottomClip = static_cast<int16_t>(ScrnLogicalHeight);
    MaxScrollY = static_cast<int16_t>(ScrnLogicalHeight - ScrnPhysicalHeight);
    NonVisual_Offs = static_cast<uint16_t>(ScrnLogicalByteWidth * ScrnPhysicalHeight);
}

// Leaves the index selected, so the caller can write the changed value straight to CRTC_DATA.
// Nothing may select another CRTC register in between.
uint16_t read_crtc(uint8_t index) {
    outp(CRTC_INDEX, index);
    return inp(CRTC_DATA);
}

// Line Compare for screen row `row`: the scan line below which the display
// goes on from offset 0. Written as a retrace begins, bits 8 and 9 into the
// Overflow and Maximum Scan Line registers.
void write_line_compare(uint16_t row) {
    // Row 150 of a double-scanned mode gives 299, or 12Bh: 2Bh goes to Line Compare, bit 8 sets
    // bit 4 of Overflow, and bit 9 clears bit 6 of Maximum Scan Line.
    const uint16_t value = DoubleScanFlag ? static_cast<uint16_t>(row * 2 - 1) : row;
    wait_retrace_start();
    // An interrupt handler that touched the CRTC index between a read and its write back would
    // send the value to the wrong register. The wait stays outside, so interrupts are off only
    // briefly.
    disable_interrupts();
    write_index_pair(CRTC_INDEX, CRTC_LINE_COMPARE, static_cast<uint8_t>(value & 0xFF));
    uint8_t overflow = static_cast<uint8_t>(read_crtc(CRTC_OVERFLOW));
    overflow = static_cast<uint8_t>((overflow & ~0x10) | (((value >> 8) & 1) << 4));
    outp(CRTC_DATA, overflow);
    uint8_t max_scan = static_cast<uint8_t>(read_crtc(CRTC_MAX_SCAN));
    max_scan = static_cast<uint8_t>((max_scan & ~0x40) | (((value >> 9) & 1) << 6));
    outp(CRTC_DATA, max_scan);
    enable_interrupts();
}

// The start address is written while the display is active, so the adapter
// takes it over at the next retrace; the pel panning goes in that retrace.
void update_start_address(uint16_t address, int16_t x) {
    // The address moves in steps of four pixels and panning supplies the rest: x = 5 is byte 1
    // plus one pixel, value 2. Only the low two bits of x are used, as the address already holds
    // the others.
    const uint8_t pel = PelPanMask[x & 3];
    wait_status_clear(BLANK_BIT);
    // The start address is split over two registers. An interruption that lasted into the retrace
    // could let the adapter take one new half with one old half.
    disable_interrupts();
    write_index_pair(CRTC_INDEX, CRTC_START_LOW, static_cast<uint8_t>(address & 0xFF));
    write_index_pair(CRTC_INDEX, CRTC_START_HIGH, static_cast<uint8_t>(address >> 8));
    enable_interrupts();
    wait_status_set(VSYNC_BIT);
    disable_interrupts();
    // Index and value go to the same port, which takes them in turn, so no other write to it may
    // come between these two.
    outp(ATTR_ADDR, ATTR_PEL_PANNING);
    outp(ATTR_ADDR, pel);
    enable_interrupts();
    ErrorValue = 0;
}

uint16_t start_offset(uint16_t base, int16_t x, int16_t y) {
    return video_offset(base, x, y, ScrnLogicalByteWidth);
}

// Hiding, showing and moving the band are limited to modes 0 to 4; x_set_splitscreen itself has no
// such limit.
bool split_screen_adjustable() {
    return SplitScrnActive == 1 && CurrXMode <= LAST_DOUBLE_SCANNED_MODE;
}

} // namespace

// ---- Modes ------------------------------------------------------------------------

int16_t x_set_mode(int16_t mode, int16_t logicalscrwidth) {
    clear_screen_state();
    if (mode < 0 || mode > LAST_MODE) {
        InGraphics = 0;
        return -1;
    }
    CurrXMode = static_cast<uint16_t>(mode);
    InGraphics = 1;
    DoubleScanFlag = mode <= LAST_DOUBLE_SCANNED_MODE ? 1 : 0;

    clear_vram();
    bios_set_mode(0x13);

    const uint8_t* block = ModeTable[mode];
    write_index_pair(SC_INDEX, SEQ_MEMORY_MODE, 0x06);
    // The sequencer is held in reset while Misc Output may change the pixel clock, and released
    // once that is done.
    write_index_pair(SC_INDEX, SEQ_RESET, 0x01);
    const uint8_t misc = *block++;
    if (misc != 0) {
        outp(MISC_OUTPUT, misc);
    }
    write_index_pair(SC_INDEX, SEQ_RESET, 0x03);

    // Bit 7 of this register write-protects CRTC registers 00h to 07h; left set, the timing pairs
    // for them would be ignored. The pair for 11h writes the bit again, so a block must list those
    // registers before it.
    const uint8_t protect = static_cast<uint8_t>(read_crtc(CRTC_VRETRACE_END));
    outp(CRTC_DATA, static_cast<uint8_t>(protect & 0x7F));

    const uint8_t pairs = *block++;
    for (uint8_t i = 0; i < pairs; ++i) {
        write_index_pair(CRTC_INDEX, block[0], block[1]);
        block += 2;
    }

    write_index_pair(SC_INDEX, MAP_MASK, 0x0F);
    // With all four planes enabled, one pass of 32768 words clears the full 256 KiB.
    store_zero_words(32768);

    // The loop has moved the pointer past the last pair, so it now stands at the width, followed
    // by the height.
    ScrnPhysicalPixelWidth = static_cast<uint16_t>(block[0] | (block[1] << 8));
    ScrnPhysicalByteWidth = static_cast<uint16_t>(ScrnPhysicalPixelWidth / 4);
    ScrnPhysicalHeight = static_cast<uint16_t>(block[2] | (block[3] << 8));

    SetLogicalScrWidth(logicalscrwidth);
    // The width actually set, which can differ from the one asked for; callers should compute with
    // this value.
    return static_cast<int16_t>(ScrnLogicalPixelWidth);
}

void x_select_default_plane(uint8_t Plane) {
    // The write mask has one bit per plane, the read map takes the plane's number: plane 2 gives
    // 04h and 2. Higher numbers wrap, so 5 selects plane 1.
    const uint8_t p = Plane & 3;
    write_index_pair(SC_INDEX, MAP_MASK, static_cast<uint8_t>(1 << p));
    write_index_pair(GC_INDEX, GC_READ_MAP, p);
}

void x_text_mode() {
    clear_vram();
    bios_set_mode(0x03);
}

// Opposite edges may come in either order and are sorted, but not limited to the screen. Their
// difference is taken in 16 bits, so they must lie within 32767 of each other.
void x_set_cliprect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (static_cast<int16_t>(right - left) < 0) {
        const int16_t t = left;
        left = right;
        right = t;
    }
    LeftClip = left;
    RightClip = right;
    if (static_cast<int16_t>(bottom - top) < 0) {
        const int16_t t = top;
        top = bottom;
        bottom = t;
    }
    TopClip = top;
    BottomClip = bottom;
}

void x_wait_vsync() {
    wait_retrace_start();
}

// ---- Split screen -------------------------------------------------------------------

void x_set_splitscreen(int16_t Line) {
    // The band takes memory from the start of the window and moves page 0, so it must be set up
    // before double buffering, and once per mode.
    if (DoubleBufferActive != 0 || SplitScrnActive != 0) {
        ErrorValue = 1;
        return;
    }
    // No panning below the split line: the status band stays put.
    inp(INPUT_STATUS_1);
    // The status read just before makes the port expect an index. Reading the value back does not
    // change that turn, so the second write is taken as data.
    outp(ATTR_ADDR, ATTR_MODE_CONTROL);
    const uint8_t mode_control = inp(ATTR_DATA_READ);
    outp(ATTR_ADDR, static_cast<uint8_t>(mode_control | 0x20));

    PhysicalStartByteX = 0;
    PhysicalStartPixelX = 0;
    PhysicalStartY = 0;
    SplitScrnActive = 1;
    SplitScrnScanLine = static_cast<uint16_t>(Line < 0 ? 0 : Line);
    write_line_compare(SplitScrnScanLine);

    const uint16_t w = ScrnLogicalByteWidth;
    SplitScrnVisibleHeight = static_cast<uint16_t>(ScrnPhysicalHeight - SplitScrnScanLine);
    Page0_Offs = static_cast<uint16_t>(SplitScrnVisibleHeight * w);
    Page1_Offs = Page0_Offs;
    ScrnLogicalHeight = static_cast<uint16_t>((65535u - Page0_Offs) / w);
    if (BottomClip > static_cast<int16_t>(ScrnLogicalHeight)) {
        BottomClip = static_cast<int16_t>(ScrnLogicalHeight);
    }
    MaxScrollY = static_cast<int16_t>(ScrnLogicalHeight - SplitScrnScanLine);
    update_start_address(Page0_Offs, 0);
}

void x_hide_splitscreen() {
    if (!split_screen_adjustable()) {
        ErrorValue = 1;
        return;
    }
    MaxScrollY = static_cast<int16_t>(ScrnLogicalHeight - ScrnPhysicalHeight);
    SplitScrnVisibleHeight = 0;
    // Moves the split to just below the last visible row, so the page fills the screen while the
    // band's contents stay in memory.
    write_line_compare(ScrnPhysicalHeight);
    ErrorValue = 0;
}

// Brings the band back at its original line, even if x_adjust_splitscreen had moved it further
// down.
void x_show_splitscreen() {
    if (!split_screen_adjustable()) {
        ErrorValue = 1;
        return;
    }
    MaxScrollY = static_cast<int16_t>(ScrnLogicalHeight - SplitScrnScanLine);
    SplitScrnVisibleHeight = static_cast<uint16_t>(ScrnPhysicalHeight - SplitScrnScanLine);
    write_line_compare(SplitScrnScanLine);
    ErrorValue = 0;
}

void x_adjust_splitscreen(int16_t ScanLine) {
    if (!split_screen_adjustable()) {
        ErrorValue = 1;
        return;
    }
    // The split line may only move down inside the area reserved for it.
    if (static_cast<int16_t>(ScanLine - SplitScrnScanLine) >= 0) {
        // Only the original band's rows are reserved, so a higher split would show the start of
        // page 0 inside the band. A line above the original is ignored without an error.
        const uint16_t row = static_cast<uint16_t>(ScanLine);
        MaxScrollY = static_cast<int16_t>(ScrnLogicalHeight - row);
        SplitScrnVisibleHeight = static_cast<uint16_t>(ScrnPhysicalHeight - row);
        write_line_compare(row);
    }
    ErrorValue = 0;
}

// ---- Pages and panning ------------------------------------------------------------------

int16_t x_set_doublebuffer(int16_t PageHeight) {
    if (DoubleBufferActive != 0) {
        ErrorValue = 1;
        return 0;
    }
    VisiblePageIdx = 0;
    const uint16_t half = static_cast<uint16_t>(ScrnLogicalHeight / 2);
    uint16_t h = static_cast<uint16_t>(PageHeight);
    // A page gets at most half of the rows: after the split above, 769 / 2 = 384, so a request for
    // 400 becomes 384. PageHeight must not be negative.
    if (static_cast<int16_t>(half - static_cast<uint16_t>(PageHeight)) < 0) {
        h = half;
    }
    ScrnLogicalHeight = h;
    if (BottomClip > static_cast<int16_t>(h)) {
        BottomClip = static_cast<int16_t>(h);
    }
    const uint16_t page_bytes = static_cast<uint16_t>(h * ScrnLogicalByteWidth);
    VisiblePageOffs = Page0_Offs;
    Page1_Offs = static_cast<uint16_t>(Page0_Offs + page_bytes);
    HiddenPageOffs = Page1_Offs;
    // Continuing that case, a page takes 384 * 80 = 30720 bytes, page 1 starts at 34720 and free
    // memory at 65440.
    NonVisual_Offs = static_cast<uint16_t>(Page1_Offs + page_bytes);
    DoubleBufferActive = 1;
    // The band covers part of the screen, so the page needs to fill only the rows above it: 384 -
    // 200 + 50 = 234.
    MaxScrollY = static_cast<int16_t>(h - ScrnPhysicalHeight + SplitScrnVisibleHeight);
    ErrorValue = 0;
    return static_cast<int16_t>(h);
}

// Shows the hidden page at x, y. The update waits for the retrace that takes over the new address,
// so on return the page now in HiddenPageOffs is off the screen and can be drawn on.
void x_page_flip(int16_t x, int16_t y) {
    uint16_t base;
    if (DoubleBufferActive == 1) {
        const uint16_t shown = VisiblePageOffs;
        VisiblePageOffs = HiddenPageOffs;
        HiddenPageOffs = shown;
        VisiblePageIdx ^= 1;
        PhysicalStartPixelX = static_cast<uint16_t>(x);
        PhysicalStartY = static_cast<uint16_t>(y);
        base = VisiblePageOffs;
    } else {
        // Without double buffering there is nothing to swap, and the call only pans page 0.
        base = Page0_Offs;
    }
    PhysicalStartByteX = static_cast<uint16_t>(static_cast<uint16_t>(x) >> 2);
    update_start_address(start_offset(base, x, y), x);
}

// Pans the page already shown without swapping. Neither coordinate is checked; callers keep them
// between 0 and MaxScrollX or MaxScrollY.
void x_set_start_addr(int16_t x, int16_t y) {
    const uint16_t base = DoubleBufferActive == 1 ? VisiblePageOffs : Page0_Offs;
    PhysicalStartByteX = static_cast<uint16_t>(static_cast<uint16_t>(x) >> 2);
    update_start_address(start_offset(base, x, y), x);
}
