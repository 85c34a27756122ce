// The run-length code of GGR streams and PCX image data: a byte below 0xC0
// is one pixel of that value; a count byte 0xC0 + n is followed by the value
// of a run of n pixels (0-63).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t RLE_COUNT = 0xC0; // bytes from here on are count bytes
constexpr int RLE_MAX_RUN = 63;

// Decodes the codes in `codes` into `pixels` from index `at` up to `limit`,
// advancing `at`; a run that passes `limit` is cut there. Stops when the
// pixels are complete or the codes run out, and gives the number of code
// bytes used: a count byte whose value byte is missing is left.
// Pixels past the final `at` up to `limit` may be cleared to zero; those from
// `limit` up to `room` (when the caller has that much buffer) may be
// overwritten with anything.
size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at, size_t limit,
                  size_t room);
inline size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at,
                         size_t limit) {
    return rle_decode(codes, length, pixels, at, limit, limit);
}

// The code paths by the instructions they need, chosen once by what the CPU
// has. Forcing a level (one the CPU has) is for tests that prove each path.
enum RleLevel : uint8_t { RLE_WORDS, RLE_AVX2 };
#if defined(__x86_64__)
// The code of the RLE_AVX2 level, built for those instructions alone.
#define RLE_WITH_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif
RleLevel rle_best_level();
RleLevel rle_level(); // the level in use
void rle_force_level(RleLevel level);
