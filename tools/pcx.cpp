#include "pcx.h"

#include "rle.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

// The header read once from the current position; the bytes per line when
// it passes the test, 0 when it fails.
static size_t header_line_bytes(FILE* f) {
    uint8_t bytes[PCX_HEADER_SIZE] = {};
    (void)fread(bytes, 1, PCX_HEADER_SIZE, f); // a short file leaves zeros
    const PcxHeader h = pcx_parse_header(bytes);
    const bool ok = h.manufacturer == PCX_MANUFACTURER && h.encoding == PCX_RLE_ENCODING &&
                    h.bits_per_pixel == 8 && h.planes == 1 && pcx_width(h) == PIC_WIDTH &&
                    pcx_height(h) == PIC_HEIGHT && h.horizontal_resolution == PIC_WIDTH &&
                    h.vertical_resolution == PIC_HEIGHT && h.bytes_per_line >= PIC_WIDTH;
    return ok ? h.bytes_per_line : 0;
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

bool pcx_decode_row(PcxCodes& codes, uint8_t* row, size_t line_bytes, size_t room) {
    static uint8_t padded[UINT16_MAX]; // a longer row, before its padding goes
    uint8_t* line = row;
    if (line_bytes > PIC_WIDTH) {
        line = padded;
        room = sizeof padded;
    }
    room = std::max(room, line_bytes);
    size_t x = 0;
    for (;;) {
        codes.used += rle_decode(codes.block + codes.used, codes.length - codes.used, line, x,
                                 line_bytes, room);
        if (x == line_bytes)
            break;
        // Out of codes, perhaps with a count byte left: refill behind it.
        codes.length -= codes.used;
        std::memmove(codes.block, codes.block + codes.used, codes.length);
        codes.used = 0;
        size_t got = fread(codes.block + codes.length, 1, codes.size - codes.length, codes.f);
        if (got == 0)
            return false;
        codes.length += got;
    }
    if (line != row)
        std::memcpy(row, line, PIC_WIDTH);
    return true;
}

bool pcx_give_back(PcxCodes& codes) {
    long unused = static_cast<long>(codes.length - codes.used);
    codes.length = codes.used = 0;
    return unused == 0 || fseek(codes.f, -unused, SEEK_CUR) == 0;
}

bool pcx_decode_row(FILE* f, uint8_t* row) {
    uint8_t block[1024];
    PcxCodes codes{f, block, sizeof block};
    bool complete = pcx_decode_row(codes, row);
    return pcx_give_back(codes) && complete;
}

// One big block: the longest image data a picture without empty runs has
// (two bytes a pixel) is read at once.
bool pcx_read_picture(FILE* f, uint8_t* picture) {
    const size_t line_bytes = checked_line_bytes(f);
    // The header test has left a whole file there already; seeking anyway
    // would throw the stream's buffer away.
    if (ftell(f) != static_cast<long>(PCX_HEADER_SIZE) &&
        fseek(f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET) != 0)
        return false;
    static uint8_t block[128 * 1024];
    PcxCodes codes{f, block, sizeof block};
    // The rows below a row are room its decoder may scribble on.
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        const size_t start = static_cast<size_t>(y) * PIC_WIDTH;
        if (!pcx_decode_row(codes, picture + start, line_bytes, PIC_SIZE - start))
            return false;
    }
    return pcx_give_back(codes);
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
