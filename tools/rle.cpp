#include "rle.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The literal scan finds the first count byte of a word by its lowest set bit.
static_assert(std::endian::native == std::endian::little, "the literal scan needs little-endian");

size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at, size_t limit) {
    size_t i = 0, x = at;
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
