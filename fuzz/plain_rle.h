// The run-length code written as plainly as possible, to hold the fast
// decoders of the picture tools against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Decodes codes[i..length) into out[x..limit), advancing i and x; a run that
// passes limit is cut there. Stops when x reaches limit or the codes run
// out; a count byte whose value byte is missing is left unread. Kept out of
// the coverage: the fuzzer is to explore the decoders under test, not this.
__attribute__((no_sanitize("coverage"))) inline void plain_rle_decode(const uint8_t* codes,
                                                                      size_t length, size_t& i,
                                                                      uint8_t* out, size_t& x,
                                                                      size_t limit) {
    while (x < limit && i < length) {
        const uint8_t b = codes[i];
        if (b < 0xC0) {
            out[x++] = b;
            ++i;
            continue;
        }
        if (i + 1 >= length)
            return;
        const size_t n = b - 0xC0u;
        const uint8_t v = codes[i + 1];
        i += 2;
        for (size_t k = 0; k < n && x < limit; ++k)
            out[x++] = v;
    }
}

} // namespace fuzz
