// DETECT: what the library's hardware detection finds on the machine it
// runs on, one line for the DOSBox tests to compare with what DOSBox
// emulates.
#include "modex.h"

#include <cstdio>

int main() {
    const unsigned card = x_graphics_card();
    const unsigned processor = x_processor();
    const unsigned coprocessor = x_coprocessor();
    const unsigned mouse = x_mousedriver();
    std::printf("card %u processor %u coprocessor %u mouse %u\n", card, processor, coprocessor,
                mouse);
    return 0;
}
