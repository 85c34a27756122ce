#include "rle.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The literal scan finds the first count byte of a word by its lowest set bit.
static_assert(std::endian::native == std::endian::little, "the literal scan needs little-endian");

constexpr uint8_t ONE = RLE_COUNT | 1;

// Bytes 1, 3, 5 and 7 of a word, packed into its low four bytes.
static uint64_t gather_odd_bytes(uint64_t w) {
    w = w >> 8 & 0x00FF00FF00FF00FFull;
    w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
    return (w | w >> 16) & 0xFFFFFFFFull;
}

// When the 16 codes are eight runs of one pixel, stores their eight values.
static bool eight_runs_of_one(const uint8_t* codes, uint8_t* pixels) {
    uint64_t lo, hi;
    std::memcpy(&lo, codes, 8);
    std::memcpy(&hi, codes + 8, 8);
    constexpr uint64_t EVEN = 0x00FF00FF00FF00FFull;
    constexpr uint64_t RUNS_OF_ONE = ONE * 0x0001000100010001ull;
    if ((lo & EVEN) != RUNS_OF_ONE || (hi & EVEN) != RUNS_OF_ONE)
        return false;
    uint64_t values = gather_odd_bytes(lo) | gather_odd_bytes(hi) << 32;
    std::memcpy(pixels, &values, 8);
    return true;
}

size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at, size_t limit) {
    size_t i = 0, x = at;
    // Codes that start with runs of one pixel (a picture of isolated pixels
    // of 0xC0 and up is all such runs) go eight runs at a time while they
    // last. Checked once a call: in the loop below the check costs more than
    // it saves on most pictures.
    while (i + 16 <= length && x + 8 <= limit && eight_runs_of_one(codes + i, pixels + x)) {
        i += 16;
        x += 8;
    }
    while (x < limit && i < length) {
        uint8_t b = codes[i];
        if (b < RLE_COUNT) {
            if (i + 8 > length || x + 8 > limit) {
                pixels[x++] = b;
                ++i;
                continue;
            }
            // Eight bytes at once; those up to the first count byte (a byte
            // with both top bits set) are literals, at least this one.
            uint64_t word;
            std::memcpy(&word, codes + i, 8);
            std::memcpy(pixels + x, &word, 8);
            uint64_t counts = word & (word << 1) & 0x8080808080808080ull;
            size_t literals = counts ? static_cast<size_t>(std::countr_zero(counts)) / 8 : 8;
            i += literals;
            x += literals;
            continue;
        }
        if (i + 1 == length)
            break;
        size_t n = std::min(static_cast<size_t>(b - RLE_COUNT), limit - x);
        uint8_t v = codes[i + 1];
        if (x + 64 <= limit) { // a whole 64-byte store beats a short memset
            uint64_t fill = v * 0x0101010101010101ull;
            std::memcpy(pixels + x, &fill, 8);
            if (n > 8)
                for (int k = 1; k < 8; ++k)
                    std::memcpy(pixels + x + 8 * k, &fill, 8);
        } else {
            std::memset(pixels + x, v, n);
        }
        x += n;
        i += 2;
    }
    // The wide stores may have reached up to 63 bytes past the last pixel.
    std::memset(pixels + x, 0, std::min<size_t>(64, limit - x));
    at = x;
    return i;
}
