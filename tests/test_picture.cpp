// The picture files and readers: GGR coding, PGR files, the PCX header
// test, row decoding and palette reading, and the name helpers.
#include "ggr.h"
#include "names.h"
#include "pc.h"
#include "pcx.h"
#include "support.h"

#include "../fuzz/plain_rle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes picture_of(uint8_t value) {
    return Bytes(PIC_SIZE, value);
}

// A row that codes as literals only: values 1 and 2 alternating.
void fill_plain(uint8_t* row, int from) {
    for (int x = from; x < PIC_WIDTH; ++x)
        row[x] = static_cast<uint8_t>(1 + (x & 1));
}

Bytes encode(const Bytes& picture) {
    Bytes stream(GGR_MAX_STREAM);
    stream.resize(ggr_encode(picture.data(), stream.data()));
    return stream;
}

Bytes ggr_file(const Bytes& stream) {
    Bytes file(GGR_MAGIC, GGR_MAGIC + GGR_HEADER_SIZE);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// A picture with runs of every length, values across the whole range.
Bytes random_picture(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes picture(PIC_SIZE);
    size_t at = 0;
    while (at < PIC_SIZE) {
        size_t run = std::min<size_t>(rng() % 3 == 0 ? rng() % 200 + 1 : 1, PIC_SIZE - at);
        std::memset(picture.data() + at, static_cast<int>(rng() & 0xFF), run);
        at += run;
    }
    return picture;
}

struct File {
    FILE* f;
    explicit File(const fs::path& path) : f(dos_fopen(path.c_str(), "rb")) {}
    ~File() {
        if (f)
            fclose(f);
    }
};

// ---- GGR encoding ---------------------------------------------------------------

struct RowCase {
    const char* what;
    Bytes row_start; // the rest of row 0 codes as plain literals
    Bytes codes;     // the codes the row must start with
};

TEST(GgrEncode, WorkedExamples) {
    const RowCase cases[] = {
        {"one pixel C8", {0x01, 0xC8}, {0x01, 0xC1, 0xC8}},
        {"two pixels 05", {0x05, 0x05}, {0xC2, 0x05}},
        {"one pixel 05", {0x05}, {0x05}},
        {"C8 05 05 09", {0xC8, 0x05, 0x05, 0x09}, {0xC1, 0xC8, 0xC2, 0x05, 0x09}},
        {"64 x 05", Bytes(64, 0x05), {0xFF, 0x05, 0x05}},
        {"64 x C8", Bytes(64, 0xC8), {0xFF, 0xC8, 0xC1, 0xC8}},
        {"63 x BF", Bytes(63, 0xBF), {0xFF, 0xBF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes picture = picture_of(0);
        std::copy(c.row_start.begin(), c.row_start.end(), picture.begin());
        fill_plain(picture.data(), static_cast<int>(c.row_start.size()));
        // Keep the first plain pixel apart from the last given one.
        if (!c.row_start.empty() && c.row_start.size() < PIC_WIDTH &&
            picture[c.row_start.size()] == c.row_start.back())
            picture[c.row_start.size()] = 3;
        Bytes stream = encode(picture);
        ASSERT_GE(stream.size(), c.codes.size());
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + static_cast<long>(c.codes.size())),
                  c.codes);
    }
}

TEST(GgrEncode, SingleValueRowAndPictureSizes) {
    Bytes stream = encode(picture_of(0x07));
    ASSERT_EQ(stream.size(), 2400u);
    const Bytes row = {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xC5, 0x07};
    for (int y = 0; y < PIC_HEIGHT; ++y)
        ASSERT_EQ(Bytes(stream.begin() + y * 12, stream.begin() + y * 12 + 12), row) << y;

    Bytes worst(PIC_SIZE);
    for (size_t i = 0; i < PIC_SIZE; ++i)
        worst[i] = static_cast<uint8_t>(192 + (i & 1));
    EXPECT_EQ(encode(worst).size(), GGR_MAX_STREAM);
}

TEST(GgrEncode, RunsStopAtTheRowEnd) {
    Bytes picture = picture_of(0);
    fill_plain(picture.data(), 0);
    fill_plain(picture.data() + PIC_WIDTH, 0);
    picture[PIC_WIDTH - 1] = 0x07;
    picture[PIC_WIDTH] = 0x07;
    Bytes stream = encode(picture);
    // Row 0 is 319 literals and the 07; row 1 starts with its own 07.
    EXPECT_EQ(stream[318], 0x01);
    EXPECT_EQ(stream[319], 0x07);
    EXPECT_EQ(stream[320], 0x07);
    EXPECT_EQ(stream[321], 0x02);
}

// The encoder finds runs a vector at a time and codes sixteen single pixels
// at once; its stream must be the plain encoder's, byte for byte, whatever
// the mix of runs, single pixels and row ends.
TEST(GgrEncode, SameStreamAsThePlainEncoder) {
    auto pattern = [](auto pixel) {
        Bytes picture(PIC_SIZE);
        for (size_t i = 0; i < PIC_SIZE; ++i)
            picture[i] = static_cast<uint8_t>(pixel(i % PIC_WIDTH, i / PIC_WIDTH, i));
        return picture;
    };
    std::mt19937 rng(5);
    Bytes noise(PIC_SIZE);
    for (auto& b : noise)
        b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xC0 + rng() % 64 : rng() % 192);
    const std::pair<const char*, Bytes> cases[] = {
        {"random runs", random_picture(9)},
        {"singles below C0", pattern([](size_t, size_t, size_t i) { return 1 + i % 2; })},
        {"singles of C0 and up", pattern([](size_t, size_t, size_t i) { return 0xC0 + i % 2; })},
        {"singles, both kinds", pattern([](size_t x, size_t, size_t) { return x * 37 % 256; })},
        {"singles but one pair a chunk",
         pattern([](size_t x, size_t, size_t) { return x % 16 == 7 ? 0xD0 : 0xC0 + x % 2; })},
        {"noise", noise},
        {"runs of 15 to 17", pattern([](size_t x, size_t y, size_t) { return x / (15 + y % 3); })},
        {"runs of 62 to 66",
         pattern([](size_t x, size_t y, size_t) { return 0xC0 + x / (62 + y % 5); })},
        {"whole rows", pattern([](size_t, size_t y, size_t) { return y; })},
        {"one value", picture_of(0xC8)},
    };
    for (const auto& [what, picture] : cases) {
        Bytes plain(GGR_MAX_STREAM);
        plain.resize(fuzz::plain_rle_encode(picture.data(), plain.data()));
        EXPECT_EQ(encode(picture), plain) << what;
    }
}

// ---- GGR files --------------------------------------------------------------------

TEST(GgrFile, SaveWritesHeaderAndStreamAndLoadGivesThePictureBack) {
    TempDir dir;
    for (unsigned seed : {1u, 2u, 3u}) {
        Bytes picture = random_picture(seed);
        fs::path path = dir / "PIC.GGR";
        ASSERT_TRUE(ggr_save(path.c_str(), picture.data()));
        EXPECT_EQ(read_file(path), ggr_file(encode(picture)));
        Bytes back(PIC_SIZE, 0xAA);
        ASSERT_EQ(ggr_load(path.c_str(), back.data()), 1);
        EXPECT_EQ(back, picture) << "seed " << seed;
    }
    // The worst case and the best case too.
    Bytes worst(PIC_SIZE);
    for (size_t i = 0; i < PIC_SIZE; ++i)
        worst[i] = static_cast<uint8_t>(192 + (i & 1));
    for (const Bytes& picture : {worst, picture_of(0xFF)}) {
        fs::path path = dir / "EDGE.GGR";
        ASSERT_TRUE(ggr_save(path.c_str(), picture.data()));
        Bytes back(PIC_SIZE);
        ASSERT_EQ(ggr_load(path.c_str(), back.data()), 1);
        EXPECT_EQ(back, picture);
    }
    EXPECT_EQ(fs::file_size(dir / "EDGE.GGR"), 2430u);
}

TEST(GgrFile, LoadResults) {
    TempDir dir;
    Bytes picture(PIC_SIZE);
    EXPECT_EQ(ggr_load((dir / "NONE.GGR").c_str(), picture.data()), 0);

    Bytes magic(GGR_MAGIC, GGR_MAGIC + GGR_HEADER_SIZE);
    Bytes last_byte_wrong = magic;
    last_byte_wrong[29] = 0x20;
    Bytes first_byte_wrong = magic;
    first_byte_wrong[0] = 'v';
    const std::pair<const char*, Bytes> not_ggr[] = {
        {"empty", {}},
        {"29 bytes", Bytes(magic.begin(), magic.end() - 1)},
        {"30th byte not zero", last_byte_wrong},
        {"first byte", first_byte_wrong},
    };
    for (const auto& [what, bytes] : not_ggr) {
        write_file(dir / "BAD.GGR", bytes);
        EXPECT_EQ(ggr_load((dir / "BAD.GGR").c_str(), picture.data()), -1) << what;
    }

    // The header alone: a picture of nothing, cleared before decoding.
    write_file(dir / "EMPTY.GGR", magic);
    std::fill(picture.begin(), picture.end(), 0xAA);
    EXPECT_EQ(ggr_load((dir / "EMPTY.GGR").c_str(), picture.data()), 1);
    EXPECT_EQ(picture, Bytes(PIC_SIZE, 0));
}

struct DecodeCase {
    const char* what;
    Bytes stream;
    Bytes first_pixels; // the picture must start with these, zeros after
};

TEST(GgrDecode, Codes) {
    const DecodeCase cases[] = {
        {"zero run consumes its value", {0xC0, 0x55, 0x07}, {0x07}},
        {"count byte at the end", {0x09, 0xC5}, {0x09}},
        {"literal, run, literal", {0x01, 0xC3, 0xFE, 0x02}, {0x01, 0xFE, 0xFE, 0xFE, 0x02}},
        {"nothing", {}, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "T.GGR", ggr_file(c.stream));
        Bytes picture(PIC_SIZE, 0xAA);
        ASSERT_EQ(ggr_load((dir / "T.GGR").c_str(), picture.data()), 1);
        Bytes expected(PIC_SIZE, 0);
        std::copy(c.first_pixels.begin(), c.first_pixels.end(), expected.begin());
        EXPECT_EQ(picture, expected);
    }
}

TEST(GgrDecode, RunsMayCrossRowsAndStopAtThePictureEnd) {
    // 1000 runs of 64 fill the picture exactly (63 + 1 each); more follows.
    Bytes stream;
    for (int i = 0; i < 1000; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 7);
        stream.insert(stream.end(), {0xFF, v, 0xC1, v});
    }
    stream.insert(stream.end(), {0xFF, 0xEE, 0x33, 0x44});
    TempDir dir;
    write_file(dir / "X.GGR", ggr_file(stream));
    Bytes guarded(PIC_SIZE + 64, 0x5A);
    ASSERT_EQ(ggr_load((dir / "X.GGR").c_str(), guarded.data()), 1);
    for (size_t i = 0; i < PIC_SIZE; ++i)
        ASSERT_EQ(guarded[i], static_cast<uint8_t>((i / 64) * 7)) << i;
    EXPECT_EQ(Bytes(guarded.begin() + PIC_SIZE, guarded.end()), Bytes(64, 0x5A));
}

TEST(GgrDecode, CountByteAtABlockBoundary) {
    // Literals up to just before the reader's block ends, then runs whose
    // count and value bytes fall on either side of it; and again one later.
    for (size_t literals : {16383u, 16382u, 32767u}) {
        Bytes stream(literals, 0x11);
        stream.insert(stream.end(), {0xC4, 0x99, 0x22});
        TempDir dir;
        write_file(dir / "B.GGR", ggr_file(stream));
        Bytes picture(PIC_SIZE);
        ASSERT_EQ(ggr_load((dir / "B.GGR").c_str(), picture.data()), 1);
        Bytes expected(PIC_SIZE, 0);
        std::fill(expected.begin(), expected.begin() + static_cast<long>(literals), 0x11);
        std::fill(expected.begin() + static_cast<long>(literals),
                  expected.begin() + static_cast<long>(literals) + 4, 0x99);
        expected[literals + 4] = 0x22;
        EXPECT_EQ(picture, expected) << literals;
    }
}

// A stream it cannot place or read is no picture: here a pipe, which
// cannot seek back to the end of the header.
TEST(GgrDecode, UnreadableStreamIsAFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes file = ggr_file({0x05, 0x06});
    ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(ends[1]);
    FILE* f = fdopen(ends[0], "rb");
    ASSERT_NE(f, nullptr);
    uint8_t header[GGR_HEADER_SIZE];
    ASSERT_EQ(fread(header, 1, sizeof header, f), sizeof header);
    Bytes picture(PIC_SIZE, 0x77);
    EXPECT_FALSE(ggr_decode(f, picture.data()));
    fclose(f);

    // A file that can be placed decodes as before.
    TempDir dir;
    write_file(dir / "A.GGR", file);
    File good(dir / "A.GGR");
    EXPECT_TRUE(ggr_decode(good.f, picture.data()));
    EXPECT_EQ(picture[1], 0x06);
}

// ---- PGR files ----------------------------------------------------------------------

TEST(PgrFile, RoundTripAndShortFiles) {
    TempDir dir;
    Bytes palette(PAL_SIZE);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        palette[i] = static_cast<uint8_t>(i % 64);
    ASSERT_TRUE(pgr_save((dir / "P.PGR").c_str(), palette.data()));
    EXPECT_EQ(read_file(dir / "P.PGR"), palette);
    Bytes back(PAL_SIZE);
    ASSERT_TRUE(pgr_load((dir / "p.pgr").c_str(), back.data()));
    EXPECT_EQ(back, palette);

    // A short file fills what it holds; the rest keeps its old value.
    write_file(dir / "S.PGR", {1, 2, 3, 4});
    Bytes partly(PAL_SIZE, 0x11);
    ASSERT_TRUE(pgr_load((dir / "S.PGR").c_str(), partly.data()));
    Bytes expected(PAL_SIZE, 0x11);
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin());
    EXPECT_EQ(partly, expected);

    EXPECT_FALSE(pgr_load((dir / "NONE.PGR").c_str(), back.data()));
}

// ---- PCX reading ---------------------------------------------------------------------

void put_word(Bytes& bytes, size_t at, unsigned word) {
    bytes[at] = static_cast<uint8_t>(word);
    bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

// A header as the usual writers make it for a 320 x 200 picture of one plane
// of 8-bit pixels, but with the words at offsets 12 and 14 given.
Bytes pcx_header(uint16_t word12, uint16_t word14, uint8_t manufacturer = 0x0A) {
    PcxHeader h = PCX_PICTURE_HEADER;
    h.manufacturer = manufacturer;
    h.horizontal_resolution = word12;
    h.vertical_resolution = word14;
    Bytes header(PCX_HEADER_SIZE);
    pcx_put_header(h, header.data());
    return header;
}

Bytes pcx_file(const Bytes& picture, const Bytes& palette8) {
    Bytes file = pcx_header(320, 200);
    Bytes codes = encode(picture);
    file.insert(file.end(), codes.begin(), codes.end());
    file.push_back(0x0C);
    file.insert(file.end(), palette8.begin(), palette8.end());
    return file;
}

TEST(PcxHeader, Test) {
    const Bytes good = pcx_header(320, 200);
    // `good` with one byte or word changed.
    auto with_byte = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    auto with_word = [&](size_t at, unsigned value) {
        Bytes b = good;
        put_word(b, at, value);
        return b;
    };
    Bytes moved_window = with_word(4, 10); // 10,5 to 329,204: still 320 x 200
    put_word(moved_window, 6, 5);
    put_word(moved_window, 8, 329);
    put_word(moved_window, 10, 204);
    Bytes vga_window = with_word(8, 639); // 640 x 480, words 320 and 200
    put_word(vga_window, 10, 479);
    const std::tuple<const char*, Bytes, bool> cases[] = {
        {"320 x 200", good, true},
        {"300 x 300", pcx_header(300, 300), false},
        {"0 x 0", pcx_header(0, 0), false},
        {"200 x 320", pcx_header(200, 320), false},
        {"manufacturer 0B", pcx_header(320, 200, 0x0B), false},
        {"uncompressed", with_byte(2, 0), false},
        {"encoding 2", with_byte(2, 2), false},
        {"1 bit per pixel", with_byte(3, 1), false},
        {"4 bits per pixel", with_byte(3, 4), false},
        {"three planes (24-bit)", with_byte(65, 3), false},
        {"four planes (16 colours)", with_byte(65, 4), false},
        {"no plane", with_byte(65, 0), false},
        {"window 640 x 480", vga_window, false},
        {"window 319 wide", with_word(8, 318), false},
        {"window 201 high", with_word(10, 200), false},
        {"window elsewhere, 320 x 200", moved_window, true},
        {"rows of 319 bytes", with_word(66, 319), false},
        {"rows of 0 bytes", with_word(66, 0), false},
        {"rows of 321 bytes", with_word(66, 321), true},
        {"rows of 65535 bytes", with_word(66, 65535), true},
        {"version 0", with_byte(1, 0), true},
        {"68 bytes", Bytes(good.begin(), good.begin() + 68), true},
        // 320 is 0140h: a missing last byte reads as the zero it should be.
        {"67 bytes", Bytes(good.begin(), good.begin() + 67), false},
        {"16 bytes", Bytes(good.begin(), good.begin() + 16), false},
        {"1 byte", {0x0A}, false},
        {"empty", {}, false},
    };
    TempDir dir;
    for (const auto& [what, bytes, expected] : cases) {
        write_file(dir / "H.PCX", bytes);
        File f(dir / "H.PCX");
        ASSERT_TRUE(f.f);
        EXPECT_EQ(pcx_header_ok(f.f), expected) << what;
    }
}

// Decodes `codes` as rows of image data behind a header, from a real file.
struct Rows {
    TempDir dir;
    File* file = nullptr;
    explicit Rows(const Bytes& codes) {
        Bytes bytes = pcx_header(320, 200);
        bytes.insert(bytes.end(), codes.begin(), codes.end());
        write_file(dir / "R.PCX", bytes);
        file = new File(dir / "R.PCX");
        fseek(file->f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET);
    }
    ~Rows() { delete file; }
    bool next(Bytes& row) {
        row.assign(PIC_WIDTH, 0xEE);
        return pcx_decode_row(file->f, row.data());
    }
    long position() { return ftell(file->f) - static_cast<long>(PCX_HEADER_SIZE); }
};

TEST(PcxRows, RunCrossingTheRowEndLosesItsTail) {
    // Row 0: 315 literals, then a run of 10; row 1 starts with the next code.
    Bytes codes(315, 0x01);
    codes.insert(codes.end(), {0xCA, 0x77, 0x05});
    codes.insert(codes.end(), 319, 0x02);
    Rows rows(codes);
    Bytes row;
    ASSERT_TRUE(rows.next(row));
    EXPECT_EQ(Bytes(row.begin() + 315, row.end()), Bytes(5, 0x77));
    EXPECT_EQ(rows.position(), 317);
    ASSERT_TRUE(rows.next(row));
    EXPECT_EQ(row[0], 0x05);
    EXPECT_EQ(row[1], 0x02);
    EXPECT_EQ(row[319], 0x02);
    EXPECT_FALSE(rows.next(row)); // the data has ended
}

TEST(PcxRows, ZeroRunsAndBlockBoundaries) {
    // A row may take any number of codes: zero runs give no pixel. Place a
    // run's count byte just before, on and just after the end of the
    // reader's first 1 KiB block.
    struct Case {
        int literals, zero_runs;
    };
    for (Case c : {Case{1, 511}, Case{0, 511}, Case{0, 512}, Case{1, 1500}}) {
        SCOPED_TRACE(testing::Message() << c.literals << " " << c.zero_runs);
        Bytes codes(static_cast<size_t>(c.literals), 0x10);
        for (int i = 0; i < c.zero_runs; ++i)
            codes.insert(codes.end(), {0xC0, 0x55});
        codes.insert(codes.end(), {0xC5, 0x66});
        codes.insert(codes.end(), 700, 0x20);
        Rows rows(codes);
        Bytes row;
        ASSERT_TRUE(rows.next(row));
        Bytes expected(static_cast<size_t>(c.literals), 0x10);
        expected.insert(expected.end(), 5, 0x66);
        expected.resize(PIC_WIDTH, 0x20);
        EXPECT_EQ(row, expected);
        EXPECT_EQ(rows.position(), 2 * c.zero_runs + 2 + (PIC_WIDTH - 5));
        ASSERT_TRUE(rows.next(row));
        EXPECT_EQ(row, Bytes(PIC_WIDTH, 0x20));
    }
}

TEST(PcxRows, DataEndingEarly) {
    const std::pair<const char*, Bytes> cases[] = {
        {"no data", {}},
        {"half a row", Bytes(160, 0x01)},
        {"count byte last",
         [] {
             Bytes b(300, 0x01);
             b.push_back(0xD0);
             return b;
         }()},
        {"zero runs only", Bytes(4000, 0xC0)},
    };
    for (const auto& [what, codes] : cases) {
        Rows rows(codes);
        Bytes row;
        EXPECT_FALSE(rows.next(row)) << what;
    }
}

TEST(PcxPicture, ReadsTheWholePictureOrReportsItDamaged) {
    Bytes picture = random_picture(7);
    Bytes palette8(PAL_SIZE);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        palette8[i] = static_cast<uint8_t>(i * 3);
    Bytes file = pcx_file(picture, palette8);
    TempDir dir;
    write_file(dir / "P.PCX", file);
    {
        File f(dir / "P.PCX");
        Bytes back(PIC_SIZE);
        ASSERT_TRUE(pcx_read_picture(f.f, back.data()));
        EXPECT_EQ(back, picture);
    }
    // Cut inside the last rows (the palette is no image data).
    size_t codes = file.size() - 769 - PCX_HEADER_SIZE;
    write_file(dir / "CUT.PCX", Bytes(file.begin(), file.begin() + 128 + codes / 2));
    File f(dir / "CUT.PCX");
    Bytes back(PIC_SIZE);
    EXPECT_FALSE(pcx_read_picture(f.f, back.data()));
}

// Rows longer than 320 bytes: each row takes the codes of its bytes per line,
// and what lies past column 319 is dropped. A run crosses from the row into
// its padding and on; one that passes the padded row's end is cut there.
TEST(PcxPicture, PaddedRowsLoseTheirPadding) {
    for (unsigned line_bytes : {322u, 324u, 400u, 1000u}) {
        SCOPED_TRACE(line_bytes);
        const unsigned pad = line_bytes - PIC_WIDTH;
        Bytes codes, expected;
        for (unsigned y = 0; y < PIC_HEIGHT; ++y) {
            for (unsigned x = 0; x < 318; ++x)
                codes.push_back(static_cast<uint8_t>((x + y) % 150));
            const uint8_t v = static_cast<uint8_t>(0xC8 + y % 50);
            // Two pixels of the row and two of the padding.
            codes.insert(codes.end(), {0xC4, v});
            for (unsigned x = 0; x < 318; ++x)
                expected.push_back(static_cast<uint8_t>((x + y) % 150));
            expected.insert(expected.end(), {v, v});
            // The rest of the padding; on odd rows its last pixel is a run
            // of 5 of which 4 fall past the padded row.
            for (unsigned p = 2; p < pad; ++p) {
                if (p + 1 == pad && y % 2 == 1)
                    codes.insert(codes.end(), {0xC5, 0xEE});
                else
                    codes.push_back(0x99);
            }
        }
        const size_t end_of_codes = PCX_HEADER_SIZE + codes.size();
        Bytes file = pcx_header(320, 200);
        put_word(file, 66, line_bytes);
        file.insert(file.end(), codes.begin(), codes.end());
        file.push_back(0x0C);
        file.resize(file.size() + PAL_SIZE, 0x40);
        TempDir dir;
        write_file(dir / "P.PCX", file);
        File f(dir / "P.PCX");
        Bytes picture(PIC_SIZE);
        ASSERT_TRUE(pcx_read_picture(f.f, picture.data()));
        EXPECT_EQ(picture, expected);
        EXPECT_EQ(ftell(f.f), static_cast<long>(end_of_codes));
    }
}

// The converter reads whole blocks; its rows must be those that the row
// decoder gives one at a time: crossing runs cut, zero runs, literals.
TEST(PcxPicture, SameRowsAsTheRowDecoder) {
    std::mt19937 rng(11);
    Bytes codes;
    while (codes.size() < 200000) {
        unsigned pick = rng() % 10;
        if (pick < 5)
            codes.push_back(static_cast<uint8_t>(rng() % 192));
        else if (pick < 6)
            codes.insert(codes.end(), {0xC0, static_cast<uint8_t>(rng())});
        else
            codes.insert(codes.end(),
                         {static_cast<uint8_t>(0xC0 + rng() % 64), static_cast<uint8_t>(rng())});
    }
    Bytes file = pcx_header(320, 200);
    file.insert(file.end(), codes.begin(), codes.end());
    TempDir dir;
    write_file(dir / "R.PCX", file);

    File whole(dir / "R.PCX");
    Bytes picture(PIC_SIZE);
    ASSERT_TRUE(pcx_read_picture(whole.f, picture.data()));
    File rows(dir / "R.PCX");
    fseek(rows.f, static_cast<long>(PCX_HEADER_SIZE), SEEK_SET);
    Bytes by_rows(PIC_SIZE);
    for (int y = 0; y < PIC_HEIGHT; ++y)
        ASSERT_TRUE(pcx_decode_row(rows.f, by_rows.data() + y * PIC_WIDTH)) << y;
    EXPECT_EQ(picture, by_rows);
    EXPECT_EQ(ftell(whole.f), ftell(rows.f));
}

TEST(PcxPalette, LastBytesShiftedToSixBits) {
    TempDir dir;
    Bytes palette8(PAL_SIZE, 0);
    palette8[0] = 0xFF;
    palette8[1] = 0x80;
    palette8[2] = 0x03;
    palette8[3] = 0x04;
    palette8[767] = 0xFC;
    Bytes file = pcx_file(picture_of(0), palette8);
    write_file(dir / "P.PCX", file);
    File f(dir / "P.PCX");
    ASSERT_TRUE(pcx_header_ok(f.f));
    Bytes palette(PAL_SIZE, 0xAA);
    ASSERT_TRUE(pcx_read_palette(f.f, palette.data()));
    Bytes expected(PAL_SIZE, 0);
    expected[0] = 0x3F;
    expected[1] = 0x20;
    expected[2] = 0x00;
    expected[3] = 0x01;
    expected[767] = 0x3F;
    EXPECT_EQ(palette, expected);
}

TEST(PcxPalette, AnyLastBytesOrTooShort) {
    TempDir dir;
    // No marker, no image data: the last 768 bytes are taken as they are.
    Bytes file = pcx_header(320, 200);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        file.push_back(static_cast<uint8_t>(i));
    write_file(dir / "N.PCX", file);
    {
        File f(dir / "N.PCX");
        Bytes palette(PAL_SIZE);
        ASSERT_TRUE(pcx_read_palette(f.f, palette.data()));
        for (size_t i = 0; i < PAL_SIZE; ++i)
            ASSERT_EQ(palette[i], static_cast<uint8_t>((i & 0xFF) >> 2)) << i;
    }
    // One byte fewer: no room for a palette behind the header.
    file.pop_back();
    write_file(dir / "S.PCX", file);
    File f(dir / "S.PCX");
    Bytes palette(PAL_SIZE);
    EXPECT_FALSE(pcx_read_palette(f.f, palette.data()));
}

// ---- Names ------------------------------------------------------------------------------

TEST(Names, DefaultExtension) {
    const std::tuple<std::string, const char*, std::string> cases[] = {
        {"SUNSET", ".pcx", "SUNSET.pcx"},
        {"SUNSET.PCX", ".pcx", "SUNSET.PCX"},
        {"SUNSET.", ".GGR", "SUNSET."},
        // Only the last part of the path counts.
        {"..\\SUNSET", ".GGR", "..\\SUNSET.GGR"},
        {"./SUNSET", ".pcx", "./SUNSET.pcx"},
        {"PICS.D\\SUNSET", ".GGR", "PICS.D\\SUNSET.GGR"},
        {"pics.v2/SUNSET.PCX", ".pcx", "pics.v2/SUNSET.PCX"},
        {"C:SUNSET", ".GGR", "C:SUNSET.GGR"},
        {"D:\\PICS.V2\\SUNSET", ".GGR", "D:\\PICS.V2\\SUNSET.GGR"},
        {"..", ".GGR", ".."},
        {"", ".GGR", ".GGR"},
        {std::string(300, 'A'), ".PGR", std::string(300, 'A') + ".PGR"},
        {"my sunset", ".pcx", "my sunset.pcx"},
    };
    for (const auto& [name, ext, expected] : cases)
        EXPECT_EQ(add_default_ext(name, ext), expected) << name;
}

TEST(Names, OutputName) {
    const std::tuple<std::string, const char*, std::string> cases[] = {
        {"SUNSET", ".ggr", "SUNSET.ggr"},
        {"SUNSET.PCX", ".ggr", "SUNSET.ggr"},
        {"OUT.PIC", ".ggr", "OUT.ggr"},
        {"SKY.PAL", ".pgr", "SKY.pgr"},
        {"..\\PICS\\SUNSET.PCX", ".ggr", "..\\PICS\\SUNSET.ggr"},
        {"./SUNSET.PCX", ".ggr", "./SUNSET.ggr"},
        {"pics.v2/SUNSET.PCX", ".ggr", "pics.v2/SUNSET.ggr"},
        {"pics.v2/SUNSET", ".ggr", "pics.v2/SUNSET.ggr"},
        {"C:OUT.PIC", ".ggr", "C:OUT.ggr"},
        {"A.B.C", ".pgr", "A.pgr"},
        {"DIR.X\\A.B.C", ".pgr", "DIR.X\\A.pgr"},
        {std::string(300, 'B'), ".ggr", std::string(300, 'B') + ".ggr"},
    };
    for (const auto& [arg, ext, expected] : cases)
        EXPECT_EQ(make_output_name(arg, ext), expected) << arg;
}

TEST(Names, ReplacedExtension) {
    const std::tuple<std::string, const char*, std::string> cases[] = {
        {"SUNSET.GGR", ".PGR", "SUNSET.PGR"},     {"a.b.GGR", ".PGR", "a.b.PGR"},
        {"SUNSET", ".PGR", "SUNSET.PGR"},         {"pics.v2/SUNSET", ".PGR", "pics.v2/SUNSET.PGR"},
        {"..\\SUNSET", ".PGR", "..\\SUNSET.PGR"}, {"C:SUNSET.PIC", ".PGR", "C:SUNSET.PGR"},
        {"SUNSET.", ".PGR", "SUNSET.PGR"},
    };
    for (const auto& [name, ext, expected] : cases)
        EXPECT_EQ(replace_ext(name, ext), expected) << name;
}

} // namespace
