// Every code path of the run-length decoder and encoder, forced in turn,
// against the plain ones: random streams of each kind, cut at random limits,
// started at random pixels and given random room past the limit, and
// pictures of each kind of run, so a CPU that would pick one path still
// proves the others it has.
#include "ggr.h"
#include "pcx.h"
#include "rle.h"

#include "../fuzz/plain_rle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Streams by the codes they hold.
enum class Kind {
    AnyBytes,
    ShortRuns,
    LongRuns,
    RunsOfOne,
    OnePixelCodes,
    EmptyRuns,
    Literals,
    Mixed
};

Bytes stream_of(Kind kind, size_t length, std::mt19937& rng) {
    Bytes s(length);
    for (size_t at = 0; at < length; ++at) {
        uint8_t& b = s[at];
        const unsigned r = static_cast<unsigned>(rng());
        switch (kind) {
        case Kind::AnyBytes:
            b = static_cast<uint8_t>(r);
            break;
        case Kind::ShortRuns: // counts of 1-8, values of any kind
            b = static_cast<uint8_t>(r % 3 ? 0xC1 + (r >> 8) % 8 : r >> 16);
            break;
        case Kind::LongRuns:
            b = static_cast<uint8_t>(r % 2 ? 0xC0 + (r >> 8) % 64 : r >> 16);
            break;
        case Kind::RunsOfOne: // C1 pairs of high values, the longest stream
            b = static_cast<uint8_t>(r % 2 ? 0xC1 : 0xC0 + (r >> 8) % 64);
            break;
        case Kind::OnePixelCodes: // long stretches of C1 and any value
            b = static_cast<uint8_t>(at % 2 || r % 60 == 0 ? r >> 16 : 0xC1);
            break;
        case Kind::EmptyRuns:
            b = static_cast<uint8_t>(r % 4 ? 0xC0 : r >> 16);
            break;
        case Kind::Literals:
            b = static_cast<uint8_t>(r % 0xC0);
            break;
        case Kind::Mixed: // literal stretches, then runs
            b = static_cast<uint8_t>((r >> 20) % 8 ? r % 0xC0 : 0xC0 + (r >> 8) % 64);
            break;
        }
    }
    return s;
}

class RleLevels : public testing::TestWithParam<RleLevel> {
  protected:
    void SetUp() override {
        if (GetParam() > rle_best_level())
            GTEST_SKIP() << "this CPU lacks the instructions of the level";
        rle_force_level(GetParam());
        ASSERT_EQ(rle_level(), GetParam());
    }
    void TearDown() override { rle_force_level(rle_best_level()); }
};

TEST_P(RleLevels, SameAsThePlainDecoder) {
    std::mt19937 rng(1234);
    const Kind kinds[] = {Kind::AnyBytes,  Kind::ShortRuns, Kind::LongRuns,      Kind::RunsOfOne,
                          Kind::EmptyRuns, Kind::Literals,  Kind::OnePixelCodes, Kind::Mixed};
    for (Kind kind : kinds)
        for (int round = 0; round < 3000; ++round) {
            const size_t length = rng() % 700;
            const Bytes codes = stream_of(kind, length, rng);
            const size_t limit = rng() % 900;
            const size_t start = limit ? rng() % (limit + 1) : 0;
            const size_t room = limit + (rng() % 2 ? rng() % 200 : 0);
            constexpr uint8_t UNTOUCHED = 0x5A;
            Bytes pixels(room + 1, UNTOUCHED), expected(limit, UNTOUCHED);

            size_t at = start;
            const size_t used = rle_decode(codes.data(), length, pixels.data(), at, limit, room);
            size_t plain_used = 0, plain_at = start;
            fuzz::plain_rle_decode(codes.data(), length, plain_used, expected.data(), plain_at,
                                   limit);
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " round " << round);
            ASSERT_EQ(used, plain_used);
            ASSERT_EQ(at, plain_at);
            ASSERT_TRUE(std::equal(pixels.begin(), pixels.begin() + static_cast<long>(at),
                                   expected.begin()));
            // Before the start nothing changes; past the room nothing is
            // written; from the end up to the limit nothing but zeros.
            for (size_t k = 0; k < start; ++k)
                ASSERT_EQ(pixels[k], UNTOUCHED);
            ASSERT_EQ(pixels[room], UNTOUCHED);
            for (size_t k = at; k < limit; ++k)
                ASSERT_TRUE(pixels[k] == 0 || pixels[k] == UNTOUCHED) << k;
        }
}

// Whole PCX pictures through the row reader, whose rows lend the rest of the
// picture as room: the plain rows, whatever the path.
TEST_P(RleLevels, PcxPictureSameAsPlainRows) {
    std::mt19937 rng(99);
    for (Kind kind : {Kind::ShortRuns, Kind::LongRuns, Kind::Mixed, Kind::Literals}) {
        Bytes file(PCX_HEADER_SIZE);
        pcx_put_header(PCX_PICTURE_HEADER, file.data());
        const Bytes codes = stream_of(kind, 3 * PIC_SIZE, rng);
        file.insert(file.end(), codes.begin(), codes.end());

        Bytes expected(PIC_SIZE);
        size_t i = PCX_HEADER_SIZE;
        for (size_t y = 0; y < PIC_HEIGHT; ++y) {
            size_t x = 0;
            fuzz::plain_rle_decode(file.data(), file.size(), i, expected.data() + y * PIC_WIDTH, x,
                                   PIC_WIDTH);
            ASSERT_EQ(x, size_t{PIC_WIDTH}) << "the stream is too short for the test";
        }
        FILE* f = fmemopen(file.data(), file.size(), "rb");
        ASSERT_TRUE(f);
        Bytes picture(PIC_SIZE);
        EXPECT_TRUE(pcx_read_picture(f, picture.data()));
        EXPECT_EQ(ftell(f), static_cast<long>(i));
        fclose(f);
        EXPECT_EQ(picture, expected) << "kind " << int(kind);
    }
}

// The encoder's paths against the plain encoder: pictures of every run
// length, long runs across the 16-pixel steps, single pixels on both sides of
// 0xC0, and noise.
TEST_P(RleLevels, EncoderSameAsThePlainEncoder) {
    std::mt19937 rng(7);
    Bytes picture(PIC_SIZE), stream(GGR_MAX_STREAM), plain(GGR_MAX_STREAM);
    // One in `change` pixels starts a new run; values from `low` on, `spread` of them.
    struct Pictures {
        unsigned change, low, spread;
    };
    const Pictures kinds[] = {{1, 0, 256},  {2, 0, 256},   {4, 0, 256},   {40, 0, 256},
                              {70, 0, 256}, {200, 0, 256}, {1, 0xC0, 2},  {1, 0xBE, 4},
                              {3, 0xBE, 4}, {1, 0, 0xC0},  {9, 0xC0, 64}, {1000, 0, 256}};
    for (const Pictures& kind : kinds)
        for (int round = 0; round < 20; ++round) {
            uint8_t v = 0;
            for (auto& p : picture) {
                const unsigned r = static_cast<unsigned>(rng());
                if (r % kind.change == 0)
                    v = static_cast<uint8_t>(kind.low + (r >> 8) % kind.spread);
                p = v;
            }
            const size_t length = ggr_encode(picture.data(), stream.data());
            ASSERT_EQ(length, fuzz::plain_rle_encode(picture.data(), plain.data()));
            ASSERT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<long>(length),
                                   plain.begin()))
                << "change " << kind.change << " low " << kind.low << " round " << round;
        }
}

INSTANTIATE_TEST_SUITE_P(EachPath, RleLevels, testing::Values(RLE_WORDS, RLE_AVX2),
                         [](const testing::TestParamInfo<RleLevel>& info) {
                             return info.param == RLE_WORDS ? "Words" : "Avx2";
                         });

} // namespace
