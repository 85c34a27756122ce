// The file routines of GGR and PGR, opened through the machine's DOS; the
// codec itself (ggr.cpp) needs no machine.
#include "ggr.h"

#include "pc.h"
#include <cstring>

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
    bool decoded = ggr_decode(f, picture);
    fclose(f);
    return decoded ? 1 : 0;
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
