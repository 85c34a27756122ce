#include "ggr.h"

#include "pc.h"
#include <algorithm>
#include <cstring>

const uint8_t GGR_MAGIC[GGR_HEADER_SIZE] = {'V', 'o', 'r', 'n', 'a', ' ', 't', 'e', 'a',  'm',
                                            ' ', 'P', 'i', 'c', 't', 'u', 'r', 'e', ' ',  'f',
                                            'i', 'l', 'e', ' ', 'v', '1', '.', '0', 0x1A, 0x00};

// The encoder's output area.
static uint8_t ggr_stream[GGR_MAX_STREAM];

int8_t ggr_load(const char* path, uint8_t* picture) {
    FILE* f = dos_fopen(path, "rb");
    if (!f)
        return 0;
    uint8_t header[GGR_HEADER_SIZE];
    size_t got = fread(header, 1, GGR_HEADER_SIZE, f);
    if (got != GGR_HEADER_SIZE || std::memcmp(header, GGR_MAGIC, GGR_HEADER_SIZE) != 0) {
        fclose(f);
        return -1;
    }
    ggr_decode(f, picture);
    fclose(f);
    return 1;
}

void ggr_decode(FILE* f, uint8_t* picture) {
    std::memset(picture, 0, PIC_SIZE);
    if (fseek(f, static_cast<long>(GGR_HEADER_SIZE), SEEK_SET) != 0)
        return;
    uint8_t block[16384];
    size_t at = 0;    // next pixel
    int pending = -1; // run length whose value byte starts the next block
    while (at < PIC_SIZE) {
        size_t got = fread(block, 1, sizeof block, f);
        if (got == 0)
            return;
        size_t i = 0;
        if (pending >= 0) {
            size_t n = std::min(static_cast<size_t>(pending), PIC_SIZE - at);
            std::memset(picture + at, block[i++], n);
            at += n;
            pending = -1;
        }
        while (i < got && at < PIC_SIZE) {
            uint8_t b = block[i++];
            if (b < RLE_COUNT) {
                picture[at++] = b;
                continue;
            }
            int run = b - RLE_COUNT;
            if (i == got) {
                pending = run;
                break;
            }
            size_t n = std::min(static_cast<size_t>(run), PIC_SIZE - at);
            std::memset(picture + at, block[i++], n);
            at += n;
        }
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
            if (n >= 2 || v >= RLE_COUNT)
                *out++ = static_cast<uint8_t>(RLE_COUNT | n);
            *out++ = v;
            x += n;
        }
    }
    return static_cast<size_t>(out - stream);
}

bool ggr_save(const char* path, const uint8_t* picture) {
    FILE* f = dos_fopen(path, "wb");
    if (!f)
        return false;
    size_t length = ggr_encode(picture, ggr_stream);
    bool ok = fwrite(GGR_MAGIC, 1, GGR_HEADER_SIZE, f) == GGR_HEADER_SIZE &&
              fwrite(ggr_stream, 1, length, f) == length;
    // A failed write has already doomed the file; closing throws it away.
    if (fclose(f) != 0)
        ok = false;
    return ok;
}

bool pgr_load(const char* path, uint8_t* palette) {
    FILE* f = dos_fopen(path, "rb");
    if (!f)
        return false;
    (void)fread(palette, 1, PAL_SIZE, f); // a short file fills what it holds
    fclose(f);
    return true;
}

bool pgr_save(const char* path, const uint8_t* palette) {
    FILE* f = dos_fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(palette, 1, PAL_SIZE, f) == PAL_SIZE;
    if (fclose(f) != 0)
        ok = false;
    return ok;
}
