// The GGR reader: the header test and the decoding of the code stream, held
// against a plain decoder, then the encoder held against a plain encoder on
// the picture read, and its round trip.
// The input is the file. Its first three bytes also give a pixel limit and a
// start for a direct run of the block decoder on the rest.
#include "ggr.h"
#include "plain_rle.h"
#include "scratch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void check_file(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_path("IN.GGR");
    fuzz::write_file(path, data, size);

    std::vector<uint8_t> picture(PIC_SIZE, 0xA5);
    const int8_t result = ggr_load(path.c_str(), picture.data());
    const bool is_ggr =
        size >= GGR_HEADER_SIZE && std::memcmp(data, GGR_MAGIC, GGR_HEADER_SIZE) == 0;
    FUZZ_CHECK(result == (is_ggr ? 1 : -1));
    if (!is_ggr)
        return;

    std::vector<uint8_t> expected(PIC_SIZE, 0);
    size_t used = 0, pixels = 0;
    fuzz::plain_rle_decode(data + GGR_HEADER_SIZE, size - GGR_HEADER_SIZE, used, expected.data(),
                           pixels, PIC_SIZE);
    FUZZ_CHECK(picture == expected);

    // Exactly the longest stream: a store past it is caught.
    std::vector<uint8_t> stream(GGR_MAX_STREAM);
    const size_t length = ggr_encode(picture.data(), stream.data());
    FUZZ_CHECK(length >= 12 * PIC_HEIGHT && length <= GGR_MAX_STREAM);
    std::vector<uint8_t> plain(GGR_MAX_STREAM);
    FUZZ_CHECK(fuzz::plain_rle_encode(picture.data(), plain.data()) == length);
    FUZZ_CHECK(
        std::equal(stream.begin(), stream.begin() + static_cast<long>(length), plain.begin()));
    std::vector<uint8_t> again(PIC_SIZE);
    size_t at = 0;
    FUZZ_CHECK(rle_decode(stream.data(), length, again.data(), at, PIC_SIZE) == length);
    FUZZ_CHECK(at == PIC_SIZE && again == picture);
}

// The block decoder stopping short of a full picture, from a pixel index
// other than 0, as the PCX reader calls it after a refill.
void check_block_decoder(const uint8_t* data, size_t size) {
    if (size < 3)
        return;
    const size_t limit = static_cast<size_t>(data[0] | data[1] << 8) % (PIC_SIZE + 1);
    const size_t start = std::min<size_t>(data[2], limit);
    const uint8_t* codes = data + 3;
    const size_t length = size - 3;

    std::unique_ptr<uint8_t[]> pixels(new uint8_t[limit]); // exactly `limit` bytes
    std::memset(pixels.get(), 0x5A, limit);
    size_t at = start;
    const size_t used = rle_decode(codes, length, pixels.get(), at, limit);

    std::vector<uint8_t> expected(limit, 0x5A);
    size_t plain_used = 0, plain_at = start;
    fuzz::plain_rle_decode(codes, length, plain_used, expected.data(), plain_at, limit);
    FUZZ_CHECK(used == plain_used && at == plain_at);
    FUZZ_CHECK(std::equal(pixels.get(), pixels.get() + at, expected.begin()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_file(data, size);
    check_block_decoder(data, size);
    return 0;
}
