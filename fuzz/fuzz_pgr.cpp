// The PGR reader: the input is the file. At most 768 bytes are read; a short
// file fills what it holds and leaves the rest of the palette as it was.
#include "ggr.h"
#include "scratch.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_path("IN.PGR");
    fuzz::write_file(path, data, size);

    std::vector<uint8_t> palette(PAL_SIZE, 0xA5);
    FUZZ_CHECK(pgr_load(path.c_str(), palette.data()));
    const size_t held = std::min(size, PAL_SIZE);
    FUZZ_CHECK(std::equal(data, data + held, palette.begin()));
    FUZZ_CHECK(std::all_of(palette.begin() + static_cast<long>(held), palette.end(),
                           [](uint8_t b) { return b == 0xA5; }));
    return 0;
}
