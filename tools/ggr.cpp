#include "ggr.h"

#include <algorithm>
#include <bit>
#include <cstring>

const uint8_t GGR_MAGIC[GGR_HEADER_SIZE] = {'V', 'o', 'r', 'n', 'a', ' ', 't', 'e', 'a',  'm',
                                            ' ', 'P', 'i', 'c', 't', 'u', 'r', 'e', ' ',  'f',
                                            'i', 'l', 'e', ' ', 'v', '1', '.', '0', 0x1A, 0x00};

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

void ggr_decode(FILE* f, uint8_t* picture) {
    std::memset(picture, 0, PIC_SIZE);
    if (fseek(f, static_cast<long>(GGR_HEADER_SIZE), SEEK_SET) != 0)
        return;
    // A count byte at the end of a block is carried over to the next one.
    uint8_t block[16384 + 1];
    size_t carried = 0;
    size_t at = 0;
    while (at < PIC_SIZE) {
        size_t got = fread(block + carried, 1, sizeof block - carried, f);
        if (got == 0)
            return;
        size_t length = carried + got;
        size_t used = rle_decode(block, length, picture, at, PIC_SIZE);
        carried = length - used; // 0 or 1
        if (carried)
            block[0] = block[used];
    }
}

size_t ggr_encode(const uint8_t* picture, uint8_t* stream) {
    uint8_t* out = stream;
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        const uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        int x = 0;
        while (x < PIC_WIDTH) {
            uint8_t v = row[x];
            int limit = std::min(RLE_MAX_RUN, PIC_WIDTH - x);
            int n = 1;
            while (n < limit && row[x + n] == v)
                ++n;
            // Branch-free: a literal's second byte is overwritten by the next
            // code, and lies inside the area because a stream with a literal
            // is shorter than the longest one.
            bool coded = n >= 2 || v >= RLE_COUNT;
            out[0] = coded ? static_cast<uint8_t>(RLE_COUNT | n) : v;
            out[1] = v;
            out += 1 + coded;
            x += n;
        }
    }
    return static_cast<size_t>(out - stream);
}
