// The PCX reader: the input is the file. The header test, the picture
// reader, the row decoder on its own and the palette reader, each held
// against what the format defines. Only the test that returns is called
// directly; the picture reader, which ends the program on a bad header, only
// sees files whose header passed.
#include "ggr.h"
#include "pc.h"
#include "pcx.h"
#include "plain_rle.h"
#include "scratch.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct File {
    FILE* f;
    explicit File(const std::string& path) : f(dos_fopen(path.c_str(), "rb")) { FUZZ_CHECK(f); }
    ~File() { std::fclose(f); }
};

// The rows the image data holds in full, decoded plainly, and the offset
// behind the last code of each.
struct PlainRows {
    std::vector<uint8_t> picture = std::vector<uint8_t>(PIC_SIZE);
    std::vector<size_t> ends;
};

PlainRows plain_rows(const uint8_t* data, size_t size) {
    PlainRows rows;
    size_t at = std::min(size, PCX_HEADER_SIZE);
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        uint8_t* row = rows.picture.data() + static_cast<size_t>(y) * PIC_WIDTH;
        size_t x = 0;
        fuzz::plain_rle_decode(data, size, at, row, x, PIC_WIDTH);
        if (x < PIC_WIDTH)
            break;
        rows.ends.push_back(at);
    }
    return rows;
}

bool same_rows(const uint8_t* a, const uint8_t* b, size_t rows) {
    return std::equal(a, a + rows * PIC_WIDTH, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_path("IN.PCX");
    fuzz::write_file(path, data, size);
    File file(path);
    FILE* f = file.f;

    auto byte = [&](size_t i) -> unsigned { return i < size ? data[i] : 0; };
    const bool header_good = byte(0) == PCX_MANUFACTURER && (byte(12) | byte(13) << 8) == 320 &&
                             (byte(14) | byte(15) << 8) == 200;
    FUZZ_CHECK(pcx_header_ok(f) == header_good);

    const PlainRows expected = plain_rows(data, size);
    const size_t complete = expected.ends.size();

    if (header_good) {
        std::vector<uint8_t> picture(PIC_SIZE);
        FUZZ_CHECK(std::fseek(f, 0, SEEK_SET) == 0);
        const bool read = pcx_read_picture(f, picture.data());
        FUZZ_CHECK(read == (complete == PIC_HEIGHT));
        FUZZ_CHECK(same_rows(picture.data(), expected.picture.data(), complete));
        if (read)
            FUZZ_CHECK(std::ftell(f) == static_cast<long>(expected.ends.back()));
    }

    // Row by row, whatever the header says; each row a buffer of its own.
    FUZZ_CHECK(std::fseek(f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET) == 0);
    for (size_t y = 0; y < PIC_HEIGHT; ++y) {
        std::unique_ptr<uint8_t[]> row(new uint8_t[PIC_WIDTH]);
        const bool read = pcx_decode_row(f, row.get());
        FUZZ_CHECK(read == (y < complete));
        if (!read)
            break;
        FUZZ_CHECK(same_rows(row.get(), expected.picture.data() + y * PIC_WIDTH, 1));
        FUZZ_CHECK(std::ftell(f) == static_cast<long>(expected.ends[y]));
    }

    std::vector<uint8_t> palette(PAL_SIZE, 0xA5);
    const bool has_palette = size >= PCX_HEADER_SIZE + PAL_SIZE;
    FUZZ_CHECK(pcx_read_palette(f, palette.data()) == has_palette);
    if (has_palette)
        for (size_t i = 0; i < PAL_SIZE; ++i)
            FUZZ_CHECK(palette[i] == data[size - PAL_SIZE + i] >> 2);
    return 0;
}
