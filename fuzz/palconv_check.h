// What the palette readers of palconv promise, checked the same way for
// each: an input is refused with one line, or read into 1 to 256 colours of
// 6-bit values with black behind them, and writing that palette in the same
// format and reading it again gives it back exactly.
#pragma once

#include "palconv_formats.h"
#include "scratch.h"

#include <cstring>
#include <string>

using PalReader = bool (*)(const uint8_t*, size_t, PalData&, std::string&);

inline int check_palette_reader(PalReader reader, PalFormat format, const uint8_t* data,
                                size_t size) {
    PalData pal;
    std::string error;
    if (!reader(data, size, pal, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(pal.count >= 1 && pal.count <= 256);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        FUZZ_CHECK(i < static_cast<size_t>(pal.count) * 3 ? pal.rgb[i] <= 63 : pal.rgb[i] == 0);
    // Detection never fails on what a reader took.
    (void)pal_detect(data, size, "");
    for (bool strip : {false, true}) {
        if (strip && format != PAL_PNG)
            break;
        std::vector<uint8_t> again = pal_write(format, pal, strip);
        FUZZ_CHECK(!again.empty());
        FUZZ_CHECK(pal_detect(again.data(), again.size(), "") == format || format == PAL_ACT ||
                   format == PAL_PGR);
        PalData back;
        FUZZ_CHECK(pal_read(format, again.data(), again.size(), back, error));
        FUZZ_CHECK(back.count == pal.count);
        FUZZ_CHECK(std::memcmp(back.rgb, pal.rgb, PAL_SIZE) == 0);
    }
    return 0;
}

#define PALETTE_FUZZ_TARGET(reader, format)                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                      \
        return check_palette_reader(reader, format, data, size);                                   \
    }
