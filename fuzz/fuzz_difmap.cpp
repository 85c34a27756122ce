// The difference-file reader of ggrmap: the input is the file's text. What
// it accepts must map the 256 values one to one, with every line "k e"
// turning e into k.
#include "difmap.h"
#include "scratch.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    uint8_t map[256];
    std::string error;
    if (!difmap_parse(text, size, map, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    bool taken[256] = {};
    for (int e = 0; e < 256; ++e) {
        FUZZ_CHECK(!taken[map[e]]);
        taken[map[e]] = true;
    }
    // Every well-formed line agrees with the map.
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        int k = -1, e = -1;
        if (std::sscanf(std::string(text + at, end - at).c_str(), "%d %d", &k, &e) == 2)
            FUZZ_CHECK(k >= 0 && k < 256 && e >= 0 && e < 256 && map[e] == k);
        at = end + 1;
    }
    return 0;
}
