// DETECT: what the library's hardware detection finds on the machine it
// runs on, and whether a far address handed to the video BIOS arrives
// (function 1017h reads DAC registers to ES:DX; the same read through the
// ports must agree), as one line for the DOSBox tests.
#include "modex.h"
#include "pc.h"

#include <cstdio>
#include <cstring>

namespace {

bool dac_block_arrives() {
    uint8_t through_bios[16 * 3];
    std::memset(through_bios, 0xEE, sizeof through_bios);
    REGS regs{};
    SREGS segs{};
    regs.x.ax = 0x1017; // read a block of DAC registers
    regs.x.bx = 0;
    regs.x.cx = 16;
    segs.es = through_bios;
    int86x(0x10, &regs, &regs, &segs);
    uint8_t through_ports[16 * 3];
    outp(0x3C7, 0);
    for (uint8_t& value : through_ports)
        value = inp(0x3C9);
    return std::memcmp(through_bios, through_ports, sizeof through_bios) == 0;
}

} // namespace

int main() {
    const unsigned card = x_graphics_card();
    const unsigned processor = x_processor();
    const unsigned coprocessor = x_coprocessor();
    const unsigned mouse = x_mousedriver();
    std::printf("card %u processor %u coprocessor %u mouse %u dac %s\n", card, processor,
                coprocessor, mouse, dac_block_arrives() ? "same" : "different");
    return 0;
}
