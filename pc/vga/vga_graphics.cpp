/*
 * The index port can hold 9 to 15, past the last register, hence the range checks.
 */
#include "vga_graphics.h"

namespace pc {

uint8_t GraphicsController::reg(int index) const {
    return index >= 0 && index < register_count ? regs_[index] : 0;
}

void GraphicsController::set_reg(int index, uint8_t value) {
    if (index >= 0 && index < register_count)
        regs_[index] = value;
}

} // namespace pc
