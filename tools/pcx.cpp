#include "pcx.h"

#include "ggr.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

static uint16_t read_word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The bytes per line of a header that passes the test, 0 for one that fails.
static size_t header_line_bytes(FILE* f) {
    uint8_t header[PCX_HEADER_SIZE] = {};
    (void)fread(header, 1, PCX_HEADER_SIZE, f); // a short file leaves zeros
    // The window's corners are inclusive.
    const int width = read_word(header + 8) - read_word(header + 4) + 1;
    const int height = read_word(header + 10) - read_word(header + 6) + 1;
    const size_t line_bytes = read_word(header + 66);
    const bool ok = header[0] == PCX_MANUFACTURER && header[2] == PCX_RLE_ENCODING &&
                    header[3] == 8 && header[65] == 1 && width == PIC_WIDTH &&
                    height == PIC_HEIGHT && read_word(header + 12) == PIC_WIDTH &&
                    read_word(header + 14) == PIC_HEIGHT && line_bytes >= PIC_WIDTH;
    return ok ? line_bytes : 0;
}

bool pcx_header_ok(FILE* f) {
    return header_line_bytes(f) != 0;
}

static size_t checked_line_bytes(FILE* f) {
    size_t line_bytes = header_line_bytes(f);
    if (line_bytes != 0)
        return line_bytes;
    fputs("FILE isn't PCX FILE or PCX(320*200)!!", stdout);
    exit(0);
}

void pcx_check_header(FILE* f) {
    (void)checked_line_bytes(f);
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
    const size_t line_bytes = checked_line_bytes(f);
    if (fseek(f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET) != 0)
        return false;
    static uint8_t block[64 * 1024];
    static uint8_t padded[UINT16_MAX]; // a longer row, before its padding goes
    size_t length = 0, used = 0;
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        uint8_t* line = line_bytes > PIC_WIDTH ? padded : row;
        size_t x = 0;
        for (;;) {
            used += rle_decode(block + used, length - used, line, x, line_bytes);
            if (x == line_bytes)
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
        if (line != row)
            std::memcpy(row, line, PIC_WIDTH);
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
