// The run-length code written as plainly as possible, to hold the fast
// decoders and the encoder of the picture tools against.
#pragma once

#include <cstddef>
#include <cstdint>

// Kept out of the coverage: the fuzzer is to explore the code under test, not
// these. (Only clang knows the attribute; the tests build them with gcc too.)
#if defined(__clang__)
#define FUZZ_PLAIN __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_PLAIN
#endif

namespace fuzz {

// Decodes codes[i..length) into out[x..limit), advancing i and x; a run that
// passes limit is cut there. Stops when x reaches limit or the codes run
// out; a count byte whose value byte is missing is left unread.
FUZZ_PLAIN inline void plain_rle_decode(const uint8_t* codes, size_t length, size_t& i,
                                        uint8_t* out, size_t& x, size_t limit) {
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

// Codes a 320 x 200 picture row by row as plainly as possible: each run of
// equal pixels within a row, at most 63 long, as a count and a value; a
// single pixel below 0xC0 as itself. Gives the length of the stream.
FUZZ_PLAIN inline size_t plain_rle_encode(const uint8_t* picture, uint8_t* stream) {
    size_t out = 0;
    for (size_t y = 0; y < 200; ++y) {
        const uint8_t* row = picture + y * 320;
        size_t x = 0;
        while (x < 320) {
            const uint8_t v = row[x];
            size_t n = 1;
            while (x + n < 320 && n < 63 && row[x + n] == v)
                ++n;
            if (n >= 2 || v >= 0xC0)
                stream[out++] = static_cast<uint8_t>(0xC0 + n);
            stream[out++] = v;
            x += n;
        }
    }
    return out;
}

} // namespace fuzz
