/*
 * Sorts writes into index and data by a flip-flop, and maps colours to DAC indexes.
 */
#include "vga_attribute.h"

namespace pc {

void AttributeController::write(uint8_t value) {
    if (expect_index_)
        index_ = value & 0x3F;
    else
        set_reg(index_ & 0x1F, value);
    expect_index_ = !expect_index_;
}

uint8_t AttributeController::dac_index(uint8_t colour) const {
    const uint8_t entry = regs_[colour & 0x0F] & 0x3F;
    const uint8_t select = regs_[0x14];
    uint8_t low = entry;
    // With this bit set, entry 2Ah and select 0Dh give low 1Ah and result DAh.
    if (regs_[0x10] & 0x80)
        low = static_cast<uint8_t>((entry & 0x0F) | (select & 0x03) << 4);
    return static_cast<uint8_t>((low & 0x3F) | (select & 0x0C) << 4);
}

} // namespace pc
