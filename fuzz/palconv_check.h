// What the palette readers of palconv promise, checked the same way for
// each: an input is refused with one line, or read into 1 to 256 colours
// (6-bit values for the kit's PGR, 8-bit for the rest) with black behind
// them and names that hold no control character; and writing that palette
// in the same format (where it can be written) and reading it again gives
// it back exactly, names and GIMP's column count included.
#pragma once

#include "palconv_formats.h"
#include "scratch.h"

#include <cstring>
#include <string>

inline bool has_control_character(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

inline int check_palette_reader(PalReader reader, PalFormat format, const uint8_t* data,
                                size_t size) {
    PalData pal;
    std::string error;
    if (!reader(data, size, pal, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(pal.count >= 1 && pal.count <= 256);
    FUZZ_CHECK(pal.bits == (format == PAL_PGR ? 6 : 8));
    for (size_t i = 0; i < PAL_SIZE; ++i)
        FUZZ_CHECK(i < static_cast<size_t>(pal.count) * 3 ? pal.bits == 8 || pal.rgb[i] <= 63
                                                          : pal.rgb[i] == 0);
    FUZZ_CHECK(!has_control_character(pal.name));
    for (const std::string& name : pal.colour_names)
        FUZZ_CHECK(!has_control_character(name));
    // Detection never fails on what a reader took.
    (void)pal_detect(data, size, "");
    if (!pal_formats[format].write)
        return 0;
    for (bool strip : {false, true}) {
        if (strip && format != PAL_PNG)
            break;
        std::vector<uint8_t> again = pal_write(format, pal, strip);
        FUZZ_CHECK(!again.empty());
        FUZZ_CHECK(pal_detect(again.data(), again.size(), "") == format ||
                   !pal_formats[format].has_mark);
        PalData back;
        FUZZ_CHECK(pal_read(format, again.data(), again.size(), back, error));
        FUZZ_CHECK(back.count == pal.count && back.bits == pal.bits);
        FUZZ_CHECK(std::memcmp(back.rgb, pal.rgb, PAL_SIZE) == 0);
        FUZZ_CHECK(pal.name.empty() || back.name == pal.name);
        FUZZ_CHECK(pal.columns < 0 || back.columns == pal.columns);
        for (int i = 0; i < pal.count; ++i)
            FUZZ_CHECK(pal.colour_names[i].empty() || back.colour_names[i] == pal.colour_names[i]);
    }
    return 0;
}

#define PALETTE_FUZZ_TARGET(reader, format)                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                      \
        return check_palette_reader(reader, format, data, size);                                   \
    }
