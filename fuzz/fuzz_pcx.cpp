// The PCX reader: the input is the file. The header test, the picture
// reader (rows of the header's bytes per line, 320 pixels kept), the row
// decoder on its own and the palette reader, each held against what the
// format defines. Only the test that returns is called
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

// Rows of `line_bytes` pixels of which the first 320 are kept.
PlainRows plain_rows(const uint8_t* data, size_t size, size_t line_bytes) {
    PlainRows rows;
    std::vector<uint8_t> line(line_bytes);
    size_t at = std::min(size, PCX_HEADER_SIZE);
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        size_t x = 0;
        fuzz::plain_rle_decode(data, size, at, line.data(), x, line_bytes);
        if (x < line_bytes)
            break;
        std::copy_n(line.begin(), PIC_WIDTH, rows.picture.begin() + y * PIC_WIDTH);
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

    auto byte = [&](size_t i) -> int { return i < size ? data[i] : 0; };
    auto word = [&](size_t i) { return byte(i) | byte(i + 1) << 8; };
    const int line_bytes = word(66);
    const bool header_good = byte(0) == PCX_MANUFACTURER && byte(2) == 1 && byte(3) == 8 &&
                             byte(65) == 1 && word(8) - word(4) == 319 &&
                             word(10) - word(6) == 199 && word(12) == 320 && word(14) == 200 &&
                             line_bytes >= 320;
    FUZZ_CHECK(pcx_header_ok(f) == header_good);

    if (header_good) {
        const PlainRows expected = plain_rows(data, size, static_cast<size_t>(line_bytes));
        const size_t complete = expected.ends.size();
        std::vector<uint8_t> picture(PIC_SIZE);
        FUZZ_CHECK(std::fseek(f, 0, SEEK_SET) == 0);
        const bool read = pcx_read_picture(f, picture.data());
        FUZZ_CHECK(read == (complete == PIC_HEIGHT));
        FUZZ_CHECK(same_rows(picture.data(), expected.picture.data(), complete));
        if (read)
            FUZZ_CHECK(std::ftell(f) == static_cast<long>(expected.ends.back()));
    }

    // Row by row, whatever the header says; each row a buffer of its own.
    const PlainRows expected = plain_rows(data, size, PIC_WIDTH);
    const size_t complete = expected.ends.size();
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
