#include "video_bios.h"
#include "romfont.h"
#include "vga/vga.h"

namespace pc {

namespace {

// Both modes this BIOS sets keep 25 character rows.
constexpr uint8_t last_text_row = 24;

void set_mode(Vga& vga, REGS& regs) {
    const uint8_t mode = regs.h.al & 0x7F; // bit 7 (keep memory) is not honoured
    bios_set_mode(vga, mode);
}

// Function 1130h: the address of a character generator table in ES:BP, with
// the height of the font on screen (not of the one asked for) in CX and the
// last character row in DL.
void font_information(const Vga& vga, REGS& regs, SREGS& segs) {
    const uint8_t* table = nullptr;
    switch (regs.h.bh) {
    case 0x00: // interrupt 1Fh: the upper half of the 8 x 8 font
    case 0x04:
        table = rom_font_8x8 + 128 * 8;
        break;
    case 0x01: // interrupt 43h: the graphics font, 8 x 8 in both modes
    case 0x03:
        table = rom_font_8x8;
        break;
    case 0x02:
        table = rom_font_8x14;
        break;
    default: // 9 x 14 and 9 x 16 supplements, 8 x 16: not carried
        return;
    }
    segs.es = table;
    regs.x.bp = 0;
    regs.x.cx = vga.graphics_mode() ? 8 : static_cast<uint16_t>((vga.crtc_reg(0x09) & 0x1F) + 1);
    regs.h.dl = last_text_row;
}

} // namespace

void video_bios(Vga& vga, const Settings& settings, REGS& regs, SREGS& segs) {
    switch (regs.h.ah) {
    case 0x00:
        set_mode(vga, regs);
        break;
    case 0x11:
        if (regs.h.al == 0x30)
            font_information(vga, regs, segs);
        break;
    case 0x12:
        if (regs.h.bl == 0x10 && settings.ega_mode >= 0) {
            regs.h.bh = static_cast<uint8_t>(settings.ega_mode);
            regs.h.bl = 0x03; // 256 KiB
            regs.x.cx = 0x0000;
        }
        break;
    case 0x1A:
        if (regs.h.al == 0x00 && settings.display_code >= 0) {
            regs.h.al = 0x1A;
            regs.h.bl = static_cast<uint8_t>(settings.display_code);
            regs.h.bh = 0x00; // no second display
        }
        break;
    default:
        break;
    }
}

} // namespace pc
