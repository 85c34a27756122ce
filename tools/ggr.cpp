#include "ggr.h"

#include <algorithm>
#include <bit>
#include <cstring>

const uint8_t GGR_MAGIC[GGR_HEADER_SIZE] = {'V', 'o', 'r', 'n', 'a', ' ', 't', 'e', 'a',  'm',
                                            ' ', 'P', 'i', 'c', 't', 'u', 'r', 'e', ' ',  'f',
                                            'i', 'l', 'e', ' ', 'v', '1', '.', '0', 0x1A, 0x00};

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
