#include "pcx.h"

#include "ggr.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

static uint16_t read_word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

bool pcx_header_ok(FILE* f) {
    uint8_t header[PCX_HEADER_SIZE] = {};
    (void)fread(header, 1, PCX_HEADER_SIZE, f); // a short file leaves zeros
    return header[0] == PCX_MANUFACTURER && read_word(header + 12) == PIC_WIDTH &&
           read_word(header + 14) == PIC_HEIGHT;
}

void pcx_check_header(FILE* f) {
    if (pcx_header_ok(f))
        return;
    fputs("FILE isn't PCX FILE or PCX(320*200)!!", stdout);
    exit(0);
}

// Codes are read a block at a time; what the row does not use is given back
// to the stream.
bool pcx_decode_row(FILE* f, uint8_t* row) {
    uint8_t block[1024];
    size_t x = 0;
    while (x < PIC_WIDTH) {
        size_t got = fread(block, 1, sizeof block, f);
        if (got == 0)
            return false;
        size_t used = rle_decode(block, got, row, x, PIC_WIDTH);
        if (used < got) {
            if (fseek(f, -static_cast<long>(got - used), SEEK_CUR) != 0)
                return false;
            if (x < PIC_WIDTH && got < sizeof block) // a count byte ends the file
                return false;
        }
    }
    return true;
}

// The same rows as pcx_decode_row gives one by one, decoded from big blocks
// of the file; the stream is left behind the last code used.
bool pcx_read_picture(FILE* f, uint8_t* picture) {
    pcx_check_header(f);
    if (fseek(f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET) != 0)
        return false;
    static uint8_t block[64 * 1024];
    size_t length = 0, used = 0;
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        size_t x = 0;
        for (;;) {
            used += rle_decode(block + used, length - used, row, x, PIC_WIDTH);
            if (x == PIC_WIDTH)
                break;
            // Out of codes, perhaps with a count byte left: refill behind it.
            length -= used;
            std::memmove(block, block + used, length);
            used = 0;
            size_t got = fread(block + length, 1, sizeof block - length, f);
            if (got == 0)
                return false;
            length += got;
        }
    }
    return fseek(f, -static_cast<long>(length - used), SEEK_CUR) == 0;
}

bool pcx_read_palette(FILE* f, uint8_t* palette) {
    if (fseek(f, 0, SEEK_END) != 0)
        return false;
    long size = ftell(f);
    if (size < static_cast<long>(PCX_HEADER_SIZE + PAL_SIZE))
        return false;
    if (fseek(f, size - static_cast<long>(PAL_SIZE), SEEK_SET) != 0 ||
        fread(palette, 1, PAL_SIZE, f) != PAL_SIZE)
        return false;
    for (size_t i = 0; i < PAL_SIZE; ++i)
        palette[i] = static_cast<uint8_t>(palette[i] >> 2);
    return true;
}
