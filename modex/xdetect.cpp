// Hardware detection: display adapter, processor, coprocessor and mouse
// driver, each answered with a small code.
#include "modex.h"
#include "pc.h"

uint16_t MouseButtonCount = 0;
uint16_t MouseVersion = 0;
uint8_t MouseType = 0;
uint8_t MouseIRQ = 0;

namespace {

// Adapter code for each display combination code 00h-0Ch.
const uint8_t PS2_CARDS[13] = {0, 1, 2, 2, 4, 3, 2, 5, 6, 2, 8, 7, 8};

} // namespace

uint16_t x_graphics_card() {
    REGS regs{};
    regs.x.ax = 0x1A00; // read display combination code
    int86(0x10, &regs, &regs);
    if (regs.h.al == 0x1A) {
        uint8_t active = regs.h.bl;
        return active > 0x0C ? 2 : PS2_CARDS[active];
    }

    regs = REGS{};
    regs.h.ah = 0x12; // alternate select: return EGA information
    regs.h.bh = 0x00;
    regs.h.bl = 0x10;
    int86(0x10, &regs, &regs);
    if (regs.h.bh != 0x00 || regs.h.bl != 0x10) {
        return regs.h.bh == 0 ? 4 : 3;
    }

    regs = REGS{};
    int86(0x11, &regs, &regs); // equipment list
    switch ((regs.x.ax >> 4) & 0x03) {
    case 0:
        return 0;
    case 3:
        return 1; // 80 x 25 monochrome
    default:
        return 2;
    }
}

uint16_t x_processor() {
    uint16_t saved_flags = cpu_read_flags();
    uint16_t result;

    cpu_write_flags(0x0000);
    if ((cpu_read_flags() & 0xF000) == 0xF000) {
        // 8086 family: the 80186 takes the count modulo 32 and shifts by one.
        result = cpu_shl(0xFFFF, 33) == 0 ? 0 : 1;
    } else {
        cpu_write_flags(0x7000);
        result = (cpu_read_flags() & 0x7000) == 0 ? 2 : 3;
    }

    cpu_write_flags(saved_flags);
    return result;
}

uint16_t x_coprocessor() {
    fpu_init();
    uint16_t control_word = 0;
    fpu_store_control_word(&control_word);
    return (control_word >> 8) == 0x03 ? 1 : 0;
}

uint16_t x_mousedriver() {
    REGS regs{};
    SREGS segs{};
    regs.h.ah = 0x35; // get interrupt vector
    regs.h.al = 0x33;
    int86x(0x21, &regs, &regs, &segs);
    if (segs.es == nullptr && regs.x.bx == 0) {
        return 0;
    }

    regs = REGS{};
    regs.x.ax = 0x0000; // reset driver and read status
    int86(0x33, &regs, &regs);
    if (regs.x.ax == 0) {
        return 0;
    }
    MouseButtonCount = regs.x.bx;

    regs = REGS{};
    regs.x.ax = 0x0024; // software version, mouse type and interrupt line
    int86(0x33, &regs, &regs);
    MouseVersion = regs.x.bx;
    MouseType = regs.h.ch;
    MouseIRQ = regs.h.cl;
    return 1;
}
