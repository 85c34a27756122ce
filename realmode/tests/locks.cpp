// LOCKS: dos_lock and dos_unlock on one name in two spellings, as one line
// of results for the DOSBox tests.
#include "pc.h"

#include <cerrno>
#include <cstdio>

int main() {
    int first = dos_lock("NEWPAL.dif");
    int again = dos_lock("newpal.DIF");
    int busy = errno;
    int unlocked = dos_unlock("NEWPAL.DIF");
    int not_held = dos_unlock("NEWPAL.DIF");
    int relocked = dos_lock("NEWPAL.DIF");
    std::printf("%d %d %d %d %d %d\n", first, again, busy == EBUSY, unlocked, not_held, relocked);
    return 0;
}
