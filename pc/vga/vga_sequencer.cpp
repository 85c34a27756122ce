/*
 * Bounds-checked access to the register array: an index outside it reads as 0, and a write there
 * is dropped.
 */
#include "vga_sequencer.h"

namespace pc {

void Sequencer::write_data(uint8_t value) {
    set_reg(index_, value);
}

uint8_t Sequencer::reg(int index) const {
    return index >= 0 && index < register_count ? regs_[index] : 0;
}

void Sequencer::set_reg(int index, uint8_t value) {
    if (index >= 0 && index < register_count)
        regs_[index] = value;
}

} // namespace pc
