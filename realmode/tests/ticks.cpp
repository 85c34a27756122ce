// TICKS: the BIOS tick count (18.2 a second since midnight), for timing
// programs in emulated time from a batch file.
#include <cstdint>
#include <cstdio>

#include "runtime/dos.h"

int main() {
    uint32_t ticks = 0;
    for (uint32_t i = 0; i < 4; ++i)
        ticks |= static_cast<uint32_t>(dos::peek(0x40, 0x6C + i)) << (8 * i);
    std::printf("%lu\n", static_cast<unsigned long>(ticks));
    return 0;
}
