// The pcx reader of palconv; the input is a PCX image. Beside the palette
// checks: a palette read is the file's last 768 bytes as they stand.
#include "palconv_check.h"
#include "pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_palette_reader(pal_read_pcx, PAL_PCX, data, size);
    PalData pal;
    std::string error;
    if (pal_read_pcx(data, size, pal, error)) {
        FUZZ_CHECK(size >= PCX_HEADER_SIZE + 1 + PAL_SIZE &&
                   data[size - PAL_SIZE - 1] == PCX_PALETTE_MARKER);
        FUZZ_CHECK(std::memcmp(pal.rgb, data + size - PAL_SIZE, PAL_SIZE) == 0);
    }
    return 0;
}
