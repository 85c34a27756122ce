// Video BIOS function 00h: the registers, palette and memory a VGA BIOS
// leaves after setting mode 13h or 03h. Like a ROM, it programs the card
// through its ports and window, as firmware (see Vga::firmware_write_port).
#include "vga/vga.h"
#include "video_bios.h"
#include <array>

namespace pc {

namespace {

constexpr uint16_t ac_port = 0x3C0, misc_port = 0x3C2, seq_index = 0x3C4, dac_mask = 0x3C6,
                   dac_read_index = 0x3C7, dac_write_index = 0x3C8, dac_data = 0x3C9,
                   gc_index = 0x3CE, crtc_index = 0x3D4, status_1 = 0x3DA;

struct ModeRegisters {
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gc[9];
    uint8_t ac[21];
};

constexpr ModeRegisters mode_13h = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// 80 x 25 colour text, 9-dot characters, 400 scan lines.
constexpr ModeRegisters mode_03h = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

using Rgb = std::array<uint8_t, 3>;

// The 256-colour default: 16 CGA colours, 16 greys, then nine hue wheels of
// 24 colours (three intensities, each at three saturations), then black.
std::array<Rgb, 256> default_palette() {
    std::array<Rgb, 256> pal{};
    constexpr uint8_t cga[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    for (int i = 0; i < 16; ++i)
        pal[i] = {cga[i][0], cga[i][1], cga[i][2]};

    constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i)
        pal[16 + i] = {greys[i], greys[i], greys[i]};

    // Per wheel: the full value, the low value, and the three steps between.
    constexpr uint8_t wheels[9][5] = {
        {0x3F, 0x00, 0x10, 0x1F, 0x2F}, {0x3F, 0x1F, 0x27, 0x2F, 0x37},
        {0x3F, 0x2D, 0x31, 0x36, 0x3A}, {0x1C, 0x00, 0x07, 0x0E, 0x15},
        {0x1C, 0x0E, 0x11, 0x15, 0x18}, {0x1C, 0x14, 0x16, 0x18, 0x1A},
        {0x10, 0x00, 0x04, 0x08, 0x0C}, {0x10, 0x08, 0x0A, 0x0C, 0x0E},
        {0x10, 0x0B, 0x0C, 0x0D, 0x0F}};
    int at = 32;
    for (const auto& w : wheels) {
        const uint8_t hi = w[0], lo = w[1];
        const uint8_t up[5] = {lo, w[2], w[3], w[4], hi}; // lo rising to hi
        // Blue to magenta to red to yellow to green to cyan and back to blue:
        // one component rises while another stays full, then the full one falls.
        for (int s = 0; s < 4; ++s)
            pal[at++] = {up[s], lo, hi}; // red rises
        for (int s = 4; s > 0; --s)
            pal[at++] = {hi, lo, up[s]}; // blue falls
        for (int s = 0; s < 4; ++s)
            pal[at++] = {hi, up[s], lo}; // green rises
        for (int s = 4; s > 0; --s)
            pal[at++] = {up[s], hi, lo}; // red falls
        for (int s = 0; s < 4; ++s)
            pal[at++] = {lo, hi, up[s]}; // blue rises
        for (int s = 4; s > 0; --s)
            pal[at++] = {lo, up[s], hi}; // green falls
    }
    return pal; // 248-255 stay black
}

// The 64 colours of the EGA: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
Rgb ega_colour(int i) {
    auto level = [i](int strong, int weak) {
        return static_cast<uint8_t>(((i >> strong) & 1) * 0x2A + ((i >> weak) & 1) * 0x15);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

void out(Vga& vga, uint16_t port, uint8_t value) {
    vga.firmware_write_port(port, value);
}

void pair(Vga& vga, uint16_t index_port, uint8_t index, uint8_t value) {
    out(vga, index_port, index);
    out(vga, static_cast<uint16_t>(index_port + 1), value);
}

// Every plane cleared through the window, planar with all planes enabled
// and write mode 0 storing the byte; one read leaves the latches clear.
void clear_memory(Vga& vga) {
    pair(vga, seq_index, 0x04, 0x06); // neither chain-4 nor odd/even
    pair(vga, seq_index, 0x02, 0x0F);
    const uint8_t planar[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
    for (uint8_t i = 0; i < 9; ++i)
        pair(vga, gc_index, i, planar[i]);
    for (uint32_t offset = 0; offset < 0x10000; ++offset)
        vga.firmware_write_mem(static_cast<uint16_t>(offset), 0);
    (void)vga.firmware_read_mem(0);
}

// Blanks (space, light grey on black) at the even offsets of planes 0 and 1,
// where word addressing finds each character and its attribute.
void blank_text(Vga& vga) {
    const uint8_t blank[2] = {0x20, 0x07};
    for (uint8_t plane = 0; plane < 2; ++plane) {
        pair(vga, seq_index, 0x02, static_cast<uint8_t>(1u << plane));
        for (uint32_t offset = 0; offset < 0x8000; offset += 2)
            vga.firmware_write_mem(static_cast<uint16_t>(offset), blank[plane]);
    }
}

void load_registers(Vga& vga, const ModeRegisters& regs) {
    for (uint8_t i = 0; i < 5; ++i)
        pair(vga, seq_index, i, regs.seq[i]);
    out(vga, seq_index, 0);
    // Registers 00h-07h are written with the protection of 11h off.
    pair(vga, crtc_index, 0x11, regs.crtc[0x11] & 0x7F);
    for (uint8_t i = 0; i < 25; ++i)
        pair(vga, crtc_index, i, regs.crtc[i]);
    out(vga, crtc_index, 0);
    for (uint8_t i = 0; i < 9; ++i)
        pair(vga, gc_index, i, regs.gc[i]);
    out(vga, gc_index, 0);
    // The status read puts the Attribute Controller's flip-flop at "index";
    // the indexes go out with bit 5 clear, then 20h turns the screen on.
    (void)vga.firmware_read_port(status_1);
    for (uint8_t i = 0; i < 21; ++i) {
        out(vga, ac_port, i);
        out(vga, ac_port, regs.ac[i]);
    }
    out(vga, ac_port, 0x20);
    (void)vga.firmware_read_port(status_1);
}

void load_palette(Vga& vga, const std::array<Rgb, 256>& palette) {
    out(vga, dac_mask, 0xFF);
    out(vga, dac_write_index, 0);
    for (const Rgb& colour : palette)
        for (uint8_t value : colour)
            out(vga, dac_data, value);
    out(vga, dac_read_index, 0);
    out(vga, dac_write_index, 0);
}

std::array<Rgb, 256> text_palette() {
    std::array<Rgb, 256> pal{};
    for (int i = 0; i < 64; ++i)
        pal[i] = ega_colour(i);
    return pal;
}

} // namespace

void bios_set_mode(Vga& vga, uint8_t mode) {
    if (mode != 0x13 && mode != 0x03)
        return;
    const ModeRegisters& regs = mode == 0x13 ? mode_13h : mode_03h;
    // The clock changes with the sequencer held in reset; Misc Output also
    // enables the memory and puts the CRTC at 3D4h.
    pair(vga, seq_index, 0x00, 0x01);
    out(vga, misc_port, regs.misc);
    pair(vga, seq_index, 0x00, 0x03);
    clear_memory(vga);
    if (mode == 0x03)
        blank_text(vga);
    load_registers(vga, regs);
    load_palette(vga, mode == 0x13 ? default_palette() : text_palette());
}

} // namespace pc
