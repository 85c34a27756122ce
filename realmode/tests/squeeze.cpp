// SQUEEZE: runs a program with little memory left, for the tests of the
// programs' own out-of-memory paths, which only real DOS can reach.
//   SQUEEZE KIB PROGRAM.COM [ARGUMENTS]   ERRORLEVEL: the program's
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/dos.h"

namespace {

bool allocate(uint16_t paragraphs, uint16_t& largest) {
    DosRegs r = dos::regs(0x4800);
    r.ebx = paragraphs;
    bool ok = dos::call(r);
    largest = static_cast<uint16_t>(r.ebx);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::puts("usage: SQUEEZE KIB PROGRAM.COM [ARGUMENTS]");
        return 255;
    }
    const auto leave = static_cast<uint16_t>(std::atoi(argv[1]) * 64);
    // Give back all but this program's own 64 KiB, then hold all free
    // memory but `leave` paragraphs, which the program run then gets.
    DosRegs r = dos::regs(0x4A00);
    r.es = __dos_psp;
    r.ebx = 0x1000;
    if (!dos::call(r)) {
        std::puts("SQUEEZE: cannot shrink");
        return 255;
    }
    uint16_t largest = 0;
    allocate(0xFFFF, largest);
    if (largest > leave + 1 && !allocate(static_cast<uint16_t>(largest - leave - 1), largest)) {
        std::puts("SQUEEZE: cannot hold memory");
        return 255;
    }
    static char tail[128];
    size_t n = 0;
    for (int i = 3; i < argc; ++i) {
        size_t length = std::strlen(argv[i]);
        if (n + length + 2 >= sizeof tail - 1)
            break;
        tail[1 + n++] = ' ';
        std::memcpy(tail + 1 + n, argv[i], length);
        n += length;
    }
    tail[0] = static_cast<char>(n);
    tail[1 + n] = '\r';
    // The EXEC parameter block: environment (0: this one's), command tail
    // and the two FCBs, as far addresses.
    static uint16_t block[7];
    dos::Far at = dos::far_of(tail);
    block[0] = 0;
    block[1] = at.offset;
    block[2] = at.segment;
    block[3] = 0x5C;
    block[4] = __dos_psp;
    block[5] = 0x6C;
    block[6] = __dos_psp;
    std::fflush(stdout);
    dos::Far name = dos::far_of(argv[2]);
    dos::Far parameters = dos::far_of(block);
    r = dos::regs(0x4B00);
    r.ds = name.segment;
    r.edx = name.offset;
    r.es = parameters.segment;
    r.ebx = parameters.offset;
    if (!dos::call(r)) {
        std::printf("SQUEEZE: cannot run %s (error %u)\n", argv[2], dos::ax(r));
        return 255;
    }
    r = dos::regs(0x4D00);
    dos::call(r);
    return static_cast<int>(r.eax & 0xFF);
}
