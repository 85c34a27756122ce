/*
 * Filters data writes to the CRTC and gathers display values whose bits lie in several registers.
 */
#include "vga_crtc.h"

namespace pc {

void Crtc::write_data(uint8_t value) {
    if (index_ >= register_count)
        return;
    const bool protected_regs = (regs_[0x11] & 0x80) != 0;
    if (protected_regs && index_ <= 0x07) {
        // Line compare bit 8 stays writable so split screens work under protection.
        if (index_ == 0x07)
            regs_[0x07] = static_cast<uint8_t>((regs_[0x07] & ~0x10) | (value & 0x10));
        return;
    }
    regs_[index_] = value;
}

int Crtc::displayed_scanlines() const {
    const int overflow = regs_[0x07];
    // With 8Fh in 12h and 1Fh in 07h, bit 1 adds 100h and bit 6 nothing: 18Fh is 399, so 400
    // lines.
    const int end = regs_[0x12] | ((overflow >> 1) & 1) << 8 | ((overflow >> 6) & 1) << 9;
    return end + 1;
}

int Crtc::line_compare() const {
    // Both BIOS modes give 3FFh, past their last scan line, so no split shows.
    return regs_[0x18] | ((regs_[0x07] >> 4) & 1) << 8 | ((regs_[0x09] >> 6) & 1) << 9;
}

Addressing Crtc::addressing() const {
    // This bit wins over the byte bit of 17h.
    if (regs_[0x14] & 0x40)
        return Addressing::Doubleword;
    return (regs_[0x17] & 0x40) ? Addressing::Byte : Addressing::Word;
}

int Crtc::count_by_shift() const {
    if (regs_[0x14] & 0x20)
        return 2;
    return (regs_[0x17] & 0x08) ? 1 : 0;
}

} // namespace pc
