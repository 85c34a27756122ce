// The time-stamp counter, for figures in processor cycles: the counter
// runs at the nominal clock whatever the core runs at, so cycle figures move
// less from one machine to the next than ratios to a memcpy do.
#pragma once

#include <cstdint>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

inline uint64_t cycles_now() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0; // no counter: no cycle figures
#endif
}
