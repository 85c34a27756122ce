// HUEDESK's palette file reading, then the sorts that work on what was read.
// The first input byte chooses a length for the file, the rest is its
// content: 0 the content alone, 1 to 3 the content padded with zeros to
// 32767, 32768 or 66336 bytes (lengths at and past the 16-bit limits).
#include "huedesk.h"
#include "scratch.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool is_permutation_of_entries() {
    bool seen[huedesk::ENTRIES] = {};
    for (int16_t e : huedesk::index) {
        if (e < 0 || e >= huedesk::ENTRIES || seen[e])
            return false;
        seen[e] = true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const size_t padded_lengths[4] = {0, 32767, 32768, 65536 + 800};
    std::vector<uint8_t> content(data + 1, data + size);
    content.resize(std::max(content.size(), padded_lengths[data[0] % 4]), 0);

    static const std::string path = fuzz::scratch_path("IN.PAL");
    fuzz::write_file(path, content.data(), content.size());
    huedesk::filenamein = path;

    uint8_t* buff = huedesk::read_palfile();
    FUZZ_CHECK((buff == nullptr) == (content.size() < huedesk::PALETTE_BYTES));
    if (buff == nullptr)
        return 0;
    // Files that fit the 16-bit length are read whole, longer ones as far as
    // the palette goes.
    const size_t held = content.size() <= 32767 ? content.size() : huedesk::PALETTE_BYTES;
    FUZZ_CHECK(std::equal(content.begin(), content.begin() + static_cast<long>(held), buff));

    huedesk::p = buff;
    huedesk::reset_index();
    huedesk::compute_keys();
    FUZZ_CHECK(huedesk::minpalid >= 0 && huedesk::minpalid < huedesk::ENTRIES);
    FUZZ_CHECK(huedesk::maxpalid >= 0 && huedesk::maxpalid < huedesk::ENTRIES);
    for (uint8_t command : {'B', 'c', 'O'}) {
        huedesk::apply_command(command);
        FUZZ_CHECK(is_permutation_of_entries());
    }
    std::free(buff);
    huedesk::p = nullptr;
    return 0;
}
