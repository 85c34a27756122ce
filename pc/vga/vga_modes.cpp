// The register values, palettes and memory contents a VGA BIOS leaves after
// setting mode 13h or 03h.
#include "vga.h"
#include "vga_impl.h"
#include <array>

namespace pc {

namespace {

struct ModeRegisters {
    uint8_t misc;
    uint8_t seq[Sequencer::register_count];
    uint8_t crtc[Crtc::register_count];
    uint8_t gc[GraphicsController::register_count];
    uint8_t ac[AttributeController::register_count];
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

} // namespace

void Vga::bios_set_mode(uint8_t mode) {
    if (mode != 0x13 && mode != 0x03)
        return;
    Impl& v = *impl_;
    ++v.writes;
    const ModeRegisters& regs = mode == 0x13 ? mode_13h : mode_03h;

    v.misc = regs.misc;
    for (int i = 0; i < Sequencer::register_count; ++i)
        v.seq.set_reg(i, regs.seq[i]);
    for (int i = 0; i < Crtc::register_count; ++i)
        v.crtc.set_reg(i, regs.crtc[i]);
    for (int i = 0; i < GraphicsController::register_count; ++i)
        v.gc.set_reg(i, regs.gc[i]);
    for (int i = 0; i < AttributeController::register_count; ++i)
        v.ac.set_reg(i, regs.ac[i]);
    v.ac.reset_flip_flop();
    v.ac.set_index(0x20); // screen on
    v.seq.write_index(0);
    v.crtc.write_index(0);
    v.gc.write_index(0);

    v.dac.set_pel_mask(0xFF);
    if (mode == 0x13) {
        const auto pal = default_palette();
        for (int i = 0; i < 256; ++i)
            v.dac.set_colour(i, pal[i][0], pal[i][1], pal[i][2]);
        v.mem.fill(0);
    } else {
        for (int i = 0; i < 256; ++i) {
            const Rgb c = i < 64 ? ega_colour(i) : Rgb{0, 0, 0};
            v.dac.set_colour(i, c[0], c[1], c[2]);
        }
        // Blanks (space, light grey on black) at the even offsets of planes 0
        // and 1, where word addressing finds each character and its attribute.
        v.mem.fill(0);
        for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
            v.mem.set_plane_byte(0, static_cast<uint16_t>(offset), 0x20);
            v.mem.set_plane_byte(1, static_cast<uint16_t>(offset), 0x07);
        }
    }
    v.dac.set_read_index(0);
    v.dac.set_write_index(0);
    v.mem.clear_latches();
    v.reroute();
    v.display_start = v.crtc.start_address();
}

} // namespace pc
