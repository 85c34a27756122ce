// palconv and its palette formats: round trips through every format, files
// as GIMP, Aseprite and Lospec write them, and a clear refusal of every kind
// of malformed file.
#include "palconv_formats.h"
#include "pcx.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <png.h>
#include <sys/stat.h>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Uses the string's full length, so NUL bytes inside it are kept and the result can be compared
// directly with what read_file returns.
Bytes bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A palette of 6-bit values that uses every value and repeats some colours
// (entries 200 to 209 repeat 0 to 9).
Bytes test_palette() {
    // Red steps by 37, which is odd, so it takes all 64 values in any 64 consecutive entries.
    // Entry 1, for example, is 37, 21, 5: 37 % 64, (74 + 11) % 64 and (111 + 22) % 64. The
    // repeated colours matter because a format that merged duplicates would move the entries
    // behind them.
    Bytes p(PAL_SIZE);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            p[i * 3 + c] = static_cast<uint8_t>((i * (c + 1) * 37 + c * 11) % 64);
    for (int i = 200; i < 210; ++i)
        std::memcpy(&p[i * 3], &p[(i - 200) * 3], 3);
    return p;
}

// The four colours of the fixtures in tests/palettes, then black.
Bytes fixture_palette_8() {
    // Only the first twelve bytes are copied over the zeros, so entries 4 to 255 are the black
    // that a short palette is filled with.
    Bytes p(PAL_SIZE, 0);
    const uint8_t colours[] = {0, 0, 0, 255, 255, 255, 12, 34, 56, 200, 100, 50};
    std::memcpy(p.data(), colours, sizeof colours);
    return p;
}

// The same at 6 bits.
Bytes fixture_palette() {
    // Each value is the 8-bit one shifted right by two: 200, 100, 50 becomes 50, 25, 12, and 12,
    // 34, 56 becomes 3, 8, 14. Change both fixtures together.
    Bytes p(PAL_SIZE, 0);
    const uint8_t colours[] = {0, 0, 0, 63, 63, 63, 3, 8, 14, 50, 25, 12};
    std::memcpy(p.data(), colours, sizeof colours);
    return p;
}

// Runs in `dir`, so the tests can pass bare file names. `input` is what the program reads when a
// test names "-" as its input file.
RunResult palconv(const std::vector<std::string>& args, const fs::path& dir,
                  const std::string& input = "") {
    return run_program("palconv", args, dir, {}, input);
}

// Silence on the error stream is part of success here: a warning fails the test even when the exit
// status is 0. The checks are not fatal, so the calling test goes on.
void expect_ok(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
}

// The defaults match no valid PNG, so a file that cannot be opened or read shows up as failed
// comparisons in the caller.
struct PngInfo {
    png_uint_32 width = 0, height = 0;
    int colour_type = -1, entries = 0;
};

// Reads just the chunks in front of the image data, which is enough for the size, the colour type
// and the palette length. The pixels are not decoded or checked.
PngInfo png_info(const fs::path& file) {
    PngInfo info;
    FILE* f = fopen(file.c_str(), "rb");
    if (!f)
        return info;
    // With null handlers libpng uses its own error routine, which prints the message and then
    // jumps to the setjmp point below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png_create_info_struct(png);
    // setjmp returns 0 on the first pass. A libpng error inside the block comes back here with
    // another value, skips the block and falls through to the cleanup, so both paths release the
    // reader and close the file.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, pi);
        info.width = png_get_image_width(png, pi);
        info.height = png_get_image_height(png, pi);
        info.colour_type = png_get_color_type(png, pi);
        png_colorp plte;
        // libpng returns 0 when the image has no palette chunk, as an RGB image may; the count is
        // then reported as 0.
        if (png_get_PLTE(png, pi, &plte, &info.entries) == 0)
            info.entries = 0;
    }
    png_destroy_read_struct(&png, &pi, nullptr);
    fclose(f);
    return info;
}

// An RGB PNG through libpng's own writer.
void write_rgb_png(const fs::path& file, int width, int height, const Bytes& rgb) {
    // The structure has to be zeroed and given its version before libpng's simplified writer
    // accepts it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows are packed without gaps, so `rgb` must hold
    // width * height * 3 bytes. A failed ASSERT leaves this helper but not the test that called
    // it.
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr));
}

// ---- Round trips ----------------------------------------------------------------------

TEST(Palconv, EveryFormatRoundTripsASixBitPaletteExactly) {
    // Exactness is possible because widening to 8 bits and shifting back loses nothing: 37 becomes
    // 37 << 2 | 37 >> 4 = 150, and 150 >> 2 is 37 again.
    TempDir dir;
    Bytes palette = test_palette();
    write_file(dir / "in.pgr", palette);
    struct Way {
        const char* name;
        std::vector<std::string> options;
    };
    // The ending .pal is shared by several formats, so it comes up with different options. The two
    // PNG rows cover both image layouts, and the last row uses the long spelling of -f.
    const Way ways[] = {
        {"x.gpl", {}},
        {"x.pal", {"-f", "jasc"}},
        {"x.pal", {"-f", "riff"}},
        {"x.act", {}},
        {"x.hex", {}},
        {"x.png", {}},
        {"x.png", {"-strip"}},
        {"x.pal", {}},
        {"x.raw", {"--format=pgr"}},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(std::string(w.name) + (w.options.empty() ? "" : " " + w.options.back()));
        std::vector<std::string> args = w.options;
        args.insert(args.end(), {"in.pgr", w.name});
        expect_ok(palconv(args, dir.path()));
        // No -f is given on the way back, so the program has to work out by itself what it is
        // reading; the .pgr ending settles the output.
        expect_ok(palconv({w.name, "back.pgr"}, dir.path()));
        EXPECT_EQ(read_file(dir / "back.pgr"), palette);
        // Several rows write the same name, so the file is removed to keep a later row from
        // reading an earlier row's result.
        fs::remove(dir / w.name);
    }
    // One chain through all of them, recognising each by its content.
    const char* chain[] = {"in.pgr", "a.gpl", "b.jasc", "c.riff",
                           "d.act",  "e.hex", "f.png",  "g.pal"};
    // formats[i] belongs to chain[i]. Slot 0 is never used, since the loop starts at the first
    // file to be written.
    const char* formats[] = {"", "gpl", "jasc", "riff", "act", "hex", "png", "pgr"};
    // Each run reads the file the previous one wrote, so damage done by any link of the chain is
    // carried to the comparison at the end.
    for (int i = 1; i < 8; ++i)
        expect_ok(palconv({"-f", formats[i], chain[i - 1], chain[i]}, dir.path()));
    EXPECT_EQ(read_file(dir / "g.pal"), palette);
}

TEST(Palconv, WrittenFilesHaveTheirFormatsShape) {
    TempDir dir;
    Bytes palette = test_palette();
    write_file(dir / "in.pgr", palette);
    for (const char* out : {"x.gpl", "x.act", "x.hex", "x.png"})
        expect_ok(palconv({"in.pgr", out}, dir.path()));
    expect_ok(palconv({"-f", "jasc", "in.pgr", "j.pal"}, dir.path()));
    expect_ok(palconv({"-f", "riff", "in.pgr", "r.pal"}, dir.path()));
    expect_ok(palconv({"-strip", "in.pgr", "s.png"}, dir.path()));

    // Repeats the top two bits at the bottom so that the full range is reached: 63 gives 252 | 3 =
    // 255 and 0 stays 0. The result is an int, as the %d and %x conversions below need.
    auto widen = [](uint8_t v) { return v << 2 | v >> 4; };
    Bytes gpl_bytes = read_file(dir / "x.gpl");
    std::string gpl(gpl_bytes.begin(), gpl_bytes.end());
    // A PGR carries no name, so the name x is taken from the output file, without its ending.
    EXPECT_EQ(gpl.rfind("GIMP Palette\nName: x\nColumns: 16\n#\n", 0), 0u) << gpl;
    // Entry 0 is 0, 11, 22 at 6 bits, so the line looked for starts with 0, 44 and 89, each padded
    // to three columns.
    char first[64];
    snprintf(first, sizeof first, "%3d %3d %3d\tIndex 0\n", widen(palette[0]), widen(palette[1]),
             widen(palette[2]));
    EXPECT_NE(gpl.find(first), std::string::npos);
    Bytes act = read_file(dir / "x.act");
    // A full 256-colour table is just the 768 colour bytes; a shorter palette gets four more
    // bytes, as a later test checks. The size is asserted first because the loop below indexes up
    // to it.
    ASSERT_EQ(act.size(), PAL_SIZE);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        ASSERT_EQ(act[i], widen(palette[i])) << i;
    Bytes jasc = read_file(dir / "j.pal");
    EXPECT_EQ(std::string(jasc.begin(), jasc.begin() + 21), "JASC-PAL\r\n0100\r\n256\r\n");
    Bytes riff = read_file(dir / "r.pal");
    // The 24 bytes are "RIFF", a size, "PAL ", "data", a second size, the version and the count;
    // after them come four bytes for each colour.
    ASSERT_EQ(riff.size(), 24u + 4 * 256);
    EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
    // The RIFF size leaves out the first eight bytes of the file: 24 + 1024 - 8 = 1040. That fits
    // in the two low bytes, so the upper two are not looked at.
    EXPECT_EQ(riff[4] | riff[5] << 8, 16 + 4 * 256);
    EXPECT_EQ(std::string(riff.begin() + 8, riff.begin() + 16), "PAL data");
    EXPECT_EQ(riff[22] | riff[23] << 8, 256); // the count, after version 3.0
    EXPECT_EQ(riff[24], widen(palette[0]));
    Bytes hex_bytes = read_file(dir / "x.hex");
    std::string hex(hex_bytes.begin(), hex_bytes.end());
    EXPECT_EQ(hex.size(), 256u * 7);
    char line[16];
    snprintf(line, sizeof line, "%02x%02x%02x\n", widen(palette[3]), widen(palette[4]),
             widen(palette[5]));
    EXPECT_EQ(hex.substr(7, 7), line);

    // The swatch has 128 * 128 / 256 = 64 pixels for each entry, while the strip has one pixel for
    // each.
    PngInfo swatch = png_info(dir / "x.png"), strip = png_info(dir / "s.png");
    EXPECT_EQ(swatch.width, 128u);
    EXPECT_EQ(swatch.height, 128u);
    EXPECT_EQ(swatch.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(swatch.entries, 256);
    EXPECT_EQ(strip.width, 256u);
    EXPECT_EQ(strip.height, 1u);
    EXPECT_EQ(strip.entries, 256);
}

// ---- Files as the tools write them ---------------------------------------------------

TEST(Palconv, ReadsTheFilesOfGimpAsepriteAndLospec) {
    TempDir dir;
    const char* fixtures[] = {"gimp-2.10.gpl",     "gimp-2.10-crlf.gpl", "aseprite.gpl",
                              "aseprite-rgba.gpl", "lospec.gpl",         "lospec.hex",
                              "lospec-crlf.hex",   "lospec-jasc.pal",    "aseprite-jasc.pal"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        // Copied under its own name, so the program sees the same ending and content as in the
        // fixture folder.
        write_file(dir / name, read_file(source(std::string("tests/palettes/") + name)));
        expect_ok(palconv({name, "out.pgr"}, dir.path()));
        EXPECT_EQ(read_file(dir / "out.pgr"), fixture_palette());
        // And back into the same format: the same four colours, exactly.
        Bytes data = read_file(dir / name);
        // The readers are also called directly because a PGR hides two things: it is always 256
        // entries long, so the count of four is lost, and its values have only 6 bits.
        PalData pal;
        std::string error;
        PalFormat format = pal_detect(data.data(), data.size(), "");
        ASSERT_TRUE(pal_read(format, data.data(), data.size(), pal, error)) << error;
        EXPECT_EQ(pal.count, 4);
        Bytes again = pal_write(format, pal);
        PalData back;
        ASSERT_TRUE(pal_read(format, again.data(), again.size(), back, error)) << error;
        EXPECT_EQ(back.count, 4);
        // The whole array is compared, not just the first four colours, so the reader must also
        // leave the entries past the count black.
        EXPECT_EQ(Bytes(back.rgb, back.rgb + PAL_SIZE), fixture_palette_8());
    }
    // GIMP's names survive, and a palette of four stays four colours.
    expect_ok(palconv({"gimp-2.10.gpl", "four.gpl"}, dir.path()));
    Bytes four = read_file(dir / "four.gpl");
    std::string text(four.begin(), four.end());
    EXPECT_NE(text.find("Name: Harbour dusk\n"), std::string::npos);
    EXPECT_NE(text.find("200 100  50\tUntitled\n"), std::string::npos) << text;
    // Four header lines and four colour lines. Filling the palette up to 256 entries before
    // writing would give many more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

// What 6 bits lose does not come back: 03 is stored as 0 and returns as 00, 04 is stored as 1 and
// returns as 04, and fe is stored as 63 and returns as ff.
TEST(Palconv, EightBitValuesShiftAndShortPalettesFillWithBlack) {
    TempDir dir;
    // The two input lines also show that a leading # and digits in either case are accepted.
    RunResult r = palconv({"-", "out.pgr"}, dir.path(), "ff0304\n#82FFfe\n");
    expect_ok(r);
    Bytes want(PAL_SIZE, 0);
    const uint8_t two[] = {63, 0, 1, 32, 63, 63};
    std::memcpy(want.data(), two, sizeof two);
    EXPECT_EQ(read_file(dir / "out.pgr"), want);
    // A short palette keeps its count where the format has one.
    r = palconv({"-f", "act", "out.pgr", "-"}, dir.path());
    expect_ok(r);
    // A PGR has no count, so all 256 entries are taken as colours and the table is written without
    // the four extra bytes.
    EXPECT_EQ(r.output.size(), PAL_SIZE);
    write_text(dir / "two.hex", "ff0304\n82fffe\n");
    expect_ok(palconv({"two.hex", "two.act"}, dir.path()));
    Bytes act = read_file(dir / "two.act");
    ASSERT_EQ(act.size(), PAL_SIZE + 4);
    // The count is two bytes, high byte first, directly after the colours, so a count of 2 is
    // found in the second of them.
    EXPECT_EQ(act[PAL_SIZE + 1], 2);
    // Between 8-bit formats the values stay as they are.
    EXPECT_EQ(palconv({"two.act", "-f", "hex", "-"}, dir.path()).output, "ff0304\n82fffe\n");
    // Through the kit's 6 bits, the display's widening.
    EXPECT_EQ(palconv({"out.pgr", "-f", "hex", "-"}, dir.path()).output.substr(0, 14),
              "ff0004\n82ffff\n");
}

TEST(Palconv, PngPalettesAndTheColoursOfOtherImages) {
    TempDir dir;
    // An RGB image: its distinct colours in raster order, 112233 distinct
    // from 102030 though they are one at 6 bits.
    Bytes rgb;
    // Both 102030 and 112233 become 4, 8, 12 at 6 bits. A reader that dropped duplicates after
    // reducing the values would return three colours instead of four.
    const uint32_t colours[] = {0x102030, 0x102030, 0xFFFFFF, 0x112233, 0x000000, 0xFFFFFF};
    for (uint32_t c : colours)
        rgb.insert(rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
    write_rgb_png(dir / "rgb.png", 3, 2, rgb);
    RunResult r = palconv({"rgb.png", "-f", "hex", "-"}, dir.path());
    expect_ok(r);
    EXPECT_EQ(r.output, "102030\nffffff\n112233\n000000\n");

    // More than 256 colours is an error.
    Bytes many;
    // Red alone repeats after 64 steps, since 64 * 4 wraps to 0, but green then moves up by 4. All
    // 300 pixels are therefore different, at 6 bits as well.
    for (int i = 0; i < 300; ++i)
        many.insert(many.end(), {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i / 64 * 4), 0});
    write_rgb_png(dir / "many.png", 300, 1, many);
    r = palconv({"many.png", "out.pgr"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("more than 256 colours"), std::string::npos) << r.errors;
    // The colours are counted before the output is put in place, so a refused image creates no
    // file.
    EXPECT_FALSE(fs::exists(dir / "out.pgr"));

    // An indexed PNG gives its PLTE in order, repeats kept: a 6-entry
    // palette written as a strip and read back.
    write_text(dir / "six.hex", "000000\n000000\nff0000\n000000\n00ff00\nff0000\n");
    expect_ok(palconv({"-strip", "six.hex", "six.png"}, dir.path()));
    // The strip is as wide as the palette is long, and the palette chunk is not filled up to 256
    // entries.
    PngInfo info = png_info(dir / "six.png");
    EXPECT_EQ(info.width, 6u);
    EXPECT_EQ(info.entries, 6);
    r = palconv({"six.png", "-f", "hex", "-"}, dir.path());
    expect_ok(r);
    EXPECT_EQ(r.output, "000000\n000000\nff0000\n000000\n00ff00\nff0000\n");
}

// ---- 8-bit values, names and the PCX palette ----------------------------------------

// 256 colours of 8-bit values, few of which are whole at 6 bits.
std::string eight_bit_hex() {
    // The factors 7, 13 and 29 are odd, so each channel takes every byte value exactly once over
    // the 256 entries. Entry 0 is 01 02 03. The PCX test below repeats these formulas and must be
    // changed with them.
    std::string hex;
    char line[16];
    for (int i = 0; i < 256; ++i) {
        snprintf(line, sizeof line, "%02x%02x%02x\n", (i * 7 + 1) % 256, (i * 13 + 2) % 256,
                 (i * 29 + 3) % 256);
        hex += line;
    }
    return hex;
}

// The sample picture with `palette` (768 bytes) as its 256-colour palette.
Bytes pcx_with_palette(const Bytes& palette) {
    // The palette is the last 768 bytes of a 256-colour PCX. The marker byte in front of it and
    // the picture data stay as they are. `palette` must not be longer than that, or the copy would
    // run past the end.
    Bytes pcx = read_file(source("sample/SUNSET.PCX"));
    std::copy(palette.begin(), palette.end(), pcx.end() - static_cast<long>(PAL_SIZE));
    return pcx;
}

TEST(Palconv, EightBitFormatsKeepTheirValuesExactly) {
    TempDir dir;
    const std::string hex = eight_bit_hex();
    write_text(dir / "in.hex", hex);
    struct Way {
        const char* file;
        const char* format;
    };
    const Way ways[] = {{"a.gpl", "gpl"}, {"a.jasc", "jasc"}, {"a.riff", "riff"},
                        {"a.act", "act"}, {"a.png", "png"},   {"a.hex", "hex"}};
    // Each format is written once from the hex list and then converted to all six, itself
    // included, which makes 36 conversions. A third run turns each result back into hex, so one
    // string serves for every comparison.
    for (const Way& from : ways) {
        expect_ok(palconv({"-f", from.format, "in.hex", from.file}, dir.path()));
        for (const Way& to : ways) {
            SCOPED_TRACE(std::string(from.format) + " to " + to.format);
            // The prefix keeps a result from overwriting one of the files that the outer loop
            // still reads from.
            const std::string out = std::string("to-") + to.file;
            expect_ok(palconv({"-f", to.format, from.file, out}, dir.path()));
            RunResult r = palconv({out, "-f", "hex", "-"}, dir.path());
            expect_ok(r);
            EXPECT_EQ(r.output, hex);
        }
    }
    // A 256-colour PCX gives its palette as it stands...
    Bytes palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<uint8_t>((i * 7 + 1) % 256),
                                       static_cast<uint8_t>((i * 13 + 2) % 256),
                                       static_cast<uint8_t>((i * 29 + 3) % 256)});
    write_file(dir / "pic.pcx", pcx_with_palette(palette));
    write_file(dir / "pic.dat", pcx_with_palette(palette)); // by its content alone
    for (const char* name : {"pic.pcx", "pic.dat"}) {
        RunResult r = palconv({name, "-f", "hex", "-"}, dir.path());
        expect_ok(r);
        EXPECT_EQ(r.output, hex) << name;
    }
    // ...and as a PGR, what huegrab takes from it.
    fs::copy_file(source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
    // huegrab writes SUNSET.pgr and palconv writes sunset.pgr. The names differ only in case, so
    // the comparison needs a file system that tells them apart.
    ASSERT_EQ(run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
    expect_ok(palconv({"SUNSET.PCX", "sunset.pgr"}, dir.path()));
    EXPECT_EQ(read_file(dir / "sunset.pgr"), read_file(dir / "SUNSET.pgr"));
}

TEST(Palconv, GimpNamesAndColumnsTravelWhereTheOtherSideHoldsThem) {
    TempDir dir;
    write_text(dir / "tango.gpl", "GIMP Palette\nName: Tango\nColumns: 3\n#\n"
                                  "252 233  79\tButter 1\n237 212   0 Butter 2\n"
                                  "196 160   0\n");
    // The input separates names with a tab in one line and a space in the other, and the copy uses
    // a tab for both. The third colour has no name and gets its index, counted from 0.
    expect_ok(palconv({"tango.gpl", "copy.gpl"}, dir.path()));
    Bytes copy = read_file(dir / "copy.gpl");
    EXPECT_EQ(std::string(copy.begin(), copy.end()),
              "GIMP Palette\nName: Tango\nColumns: 3\n#\n252 233  79\tButter 1\n"
              "237 212   0\tButter 2\n196 160   0\tIndex 2\n");
    // Through a format without names: the values stay, the names do not,
    // and the palette is named after its file.
    expect_ok(palconv({"-f", "jasc", "tango.gpl", "t.pal"}, dir.path()));
    // The JASC file carries no column count either, so the 3 of the original is replaced by 16.
    expect_ok(palconv({"t.pal", "back.gpl"}, dir.path()));
    Bytes back = read_file(dir / "back.gpl");
    EXPECT_EQ(std::string(back.begin(), back.end()),
              "GIMP Palette\nName: back\nColumns: 16\n#\n252 233  79\tIndex 0\n"
              "237 212   0\tIndex 1\n196 160   0\tIndex 2\n");
}

TEST(Palconv, NoNameCanAddALine) {
    TempDir dir;
    write_text(dir / "in.hex", "0c2238\nffffff\n");
    // From the output file's name.
    const std::string evil = "evil\n7 7 7.gpl";
    // Written out unchanged, the line break in this name would put "7 7 7" on a line of its own,
    // which reads as a colour.
    expect_ok(palconv({"in.hex", evil}, dir.path()));
    Bytes out = read_file(dir / evil);
    std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("Name: evil 7 7 7\n"), std::string::npos) << text;
    // Reading the file back proves the point: there must still be two colours, not three.
    RunResult r = palconv({evil, "-f", "hex", "-"}, dir.path());
    expect_ok(r);
    EXPECT_EQ(r.output, "0c2238\nffffff\n");
    // From the input's own names, with a carriage return and an escape.
    write_text(dir / "odd.gpl", "GIMP Palette\nName: a\rb\x1b[2J\n1 2 3 x\ry\n");
    // The carriage return and the escape byte each become one space, while the printable "[2J"
    // after the escape stays. A lone carriage return does not end a line when reading.
    expect_ok(palconv({"odd.gpl", "clean.gpl"}, dir.path()));
    out = read_file(dir / "clean.gpl");
    text.assign(out.begin(), out.end());
    EXPECT_EQ(text, "GIMP Palette\nName: a b [2J\nColumns: 16\n#\n  1   2   3\tx y\n");
}

// ---- Malformed files --------------------------------------------------------------------

std::string riff(uint16_t count, size_t entries, const char* chunk = "data") {
    // `count` is what the header claims and `entries` is how many colours really follow, so the
    // two can disagree. The sizes follow `entries`: with 2, the data chunk is 12 bytes, the RIFF
    // size 24 and the whole file 32. `chunk` must be four characters.
    std::string s = "RIFF";
    uint32_t data_size = static_cast<uint32_t>(4 + 4 * entries);
    uint32_t total = 4 + 8 + data_size;
    // The numbers are appended as they lie in memory, which gives RIFF's little-endian order on a
    // little-endian machine.
    s.append(reinterpret_cast<const char*>(&total), 4);
    s += "PAL ";
    s += chunk;
    s.append(reinterpret_cast<const char*>(&data_size), 4);
    // The length is given because the text starts with a NUL byte; without it the string would
    // come out empty and all later fields would move.
    s += std::string("\x00\x03", 2);
    s.append(reinterpret_cast<const char*>(&count), 2);
    s += std::string(4 * entries, '\x10');
    return s;
}

// A PCX header of a 320 x 200 picture, then 2000 bytes of data (no marker
// in front of the last 768).
std::string pcx_header(uint8_t bits, uint8_t planes) {
    // Works on a copy of the normal picture header, so the bit depth and the planes are the only
    // fields a case changes.
    PcxHeader h = PCX_PICTURE_HEADER;
    h.bits_per_pixel = bits;
    h.planes = planes;
    uint8_t bytes[PCX_HEADER_SIZE];
    pcx_put_header(h, bytes);
    return std::string(bytes, bytes + PCX_HEADER_SIZE) + std::string(2000, '\x07');
}

TEST(Palconv, EveryMalformedFileGetsOneClearMessage) {
    TempDir dir;
    std::string png_head = "\x89PNG\r\n\x1a\n";
    const std::string blank_mib(PAL_TEXT_MAX, '\n'); // with anything before it, too much
    std::string many_gpl = "GIMP Palette\n";
    for (int i = 0; i < 257; ++i)
        many_gpl += "1 2 3\n";
    // The last four bytes start with the colour count, high byte first: 00 00 is none, and 01 2c
    // is 300. The explicit length keeps the NUL bytes.
    std::string act772 = std::string(PAL_SIZE, '\x10') + std::string("\x00\x00\xff\xff", 4);
    std::string act_big = std::string(PAL_SIZE, '\x10') + std::string("\x01\x2c\xff\xff", 4);
    write_text(dir / "good.pgr", std::string(PAL_SIZE, '\x01'));
    expect_ok(palconv({"good.pgr", "real.png"}, dir.path()));
    Bytes real_png = read_file(dir / "real.png");
    // Half of a real file keeps a valid signature, so it is recognised as a PNG and fails later,
    // while it is being read.
    std::string cut_png(real_png.begin(),
                        real_png.begin() + static_cast<long>(real_png.size() / 2));

    // `name` matters as much as `content`: where the bytes do not identify a format, the ending
    // decides which reader complains. All of `words` must appear in the message.
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"a.gpl", "Name: no header\n0 0 0\n", {"GIMP palette", "\"GIMP Palette\""}},
        {"a.gpl", "GIMP Palette\n255 0\n", {"line 2", "R G B"}},
        {"a.gpl", "GIMP Palette\r\n1 2 3\r\n256 0 0 x\r\n", {"line 3", "0-255"}},
        {"a.gpl", "GIMP Palette\nChannels: CMYK\n", {"line 2", "RGBA"}},
        {"a.gpl", "GIMP Palette\nName: empty\n", {"no colours"}},
        {"a.gpl", many_gpl, {"line 258", "more than 256"}},
        {"a.pal", "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n", {"JASC-PAL", "cut short", "2 colours"}},
        {"a.pal", "JASC-PAL\n0200\n1\n0 0 0\n", {"line 2", "0100"}},
        {"a.pal", "JASC-PAL\n0100\nmany\n", {"line 3", "number of colours"}},
        {"a.pal", "JASC-PAL\n0100\n300\n", {"line 3", "more than 256"}},
        {"a.pal", "JASC-PAL\n0100\n1\n0 0 0\n1 1 1\n", {"line 5", "more colours than the 1"}},
        {"a.pal", "JASC-PAL\n0100\n1\n0 0 999\n", {"line 4", "0-255"}},
        {"a.pal", riff(2, 2, "offl"), {"RIFF", "no data chunk"}},
        {"a.pal", riff(0, 0), {"RIFF", "no colours"}},
        {"a.pal", riff(300, 300), {"RIFF", "more than 256"}},
        {"a.pal", riff(4, 3), {"RIFF", "too short for its 4 colours"}},
        {"a.pal", riff(4, 4).substr(0, 30), {"RIFF", "cut short"}},
        {"a.pal", std::string(700, '\x01'), {"PGR palette", "768", "700"}},
        {"a.pgr", std::string(100, '\x40'), {"PGR palette", "768", "100"}},
        {"a.pgr",
         std::string(5, '\x01') + '\x40' + std::string(800, '\x01'),
         {"entry 1", "above 63"}},
        {"a.act", std::string(700, '\x01'), {"Adobe colour table", "768 or 772", "700"}},
        {"a.act", act772, {"Adobe colour table", "no colours"}},
        {"a.act", act_big, {"Adobe colour table", "300 colours"}},
        {"a.hex", "12345g\n", {"hex colour list", "line 1", "RRGGBB"}},
        {"a.hex", "ffffff\r\n\r\nfff\r\n", {"line 3", "RRGGBB"}},
        {"a.hex", "\n\n", {"no colours"}},
        {"a.png", png_head + "garbage", {"PNG", "damaged"}},
        {"a.png", cut_png, {"PNG", "damaged"}},
        {"a.png", "not a png at all", {"PNG", "not a PNG"}},
        {"a.txt", "hello", {"cannot tell what kind of palette it is"}},
        {"a.gpl", "GIMP Palette\n" + blank_mib, {"GIMP palette", "over 1 MiB"}},
        {"a.pal", "JASC-PAL\r\n0100\r\n1\r\n" + blank_mib, {"JASC-PAL", "over 1 MiB"}},
        {"a.hex", blank_mib + "ffffff\n", {"hex colour list", "over 1 MiB"}},
        {"a.pcx", pcx_header(24, 1), {"256-colour PCX", "24 bits in 1 planes"}},
        {"a.pcx", pcx_header(8, 3), {"256-colour PCX", "8 bits in 3 planes"}},
        {"a.pcx", pcx_header(8, 1), {"256-colour PCX", "0Ch"}},
        {"a.pcx", "\x0a\x05\x01\x08", {"256-colour PCX", "not a PCX"}},
        {"a.pcx", "GIF89a", {"256-colour PCX", "not a PCX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.content.substr(0, 24));
        fs::remove(dir / c.name);
        write_text(dir / c.name, c.content);
        // An output file from before stands in the way on purpose: after the refusal it must still
        // hold its old text.
        write_text(dir / "old.pgr", "old");
        RunResult r = palconv({c.name, "old.pgr"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors.rfind("palconv: '" + std::string(c.name) + "'", 0), 0u) << r.errors;
        // One line break in the whole error text means one message, with no second complaint
        // following from the first.
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        for (const std::string& w : c.words)
            EXPECT_NE(r.errors.find(w), std::string::npos) << "'" << w << "' not in " << r.errors;
        EXPECT_EQ(read_file(dir / "old.pgr"), bytes("old"));
    }

    // The readers themselves refuse text of over 1 MiB, whoever calls them.
    const std::string big = "GIMP Palette\n" + blank_mib;
    // The same text goes to all three readers, though its first line is wrong for JASC and hex.
    // The size therefore has to be checked before the content. The wording differs from the
    // program's own "over 1 MiB", so this finds the readers' message.
    for (PalFormat format : {PAL_GPL, PAL_JASC, PAL_HEX}) {
        PalData pal;
        std::string error;
        EXPECT_FALSE(
            pal_read(format, reinterpret_cast<const uint8_t*>(big.data()), big.size(), pal, error));
        EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
    }

    // The command line.
    struct Line {
        std::vector<std::string> args;
        std::string words;
    };
    // Writing to "-" needs -f because there is no file name whose ending could give the format.
    // PCX is refused as an output both by ending and by -f.
    const Line lines[] = {
        {{"good.pgr"}, "usage"},
        {{"good.pgr", "x.txt"}, "cannot tell the format to write"},
        {{"-f", "bmp", "good.pgr", "x.pal"}, "unknown format 'bmp'"},
        {{"good.pgr", "-"}, "-f must name"},
        {{"-strip", "good.pgr", "x.gpl"}, "-strip is for PNG"},
        {{"missing.gpl", "x.gpl"}, "cannot open 'missing.gpl'"},
        {{"-q", "good.pgr", "x.gpl"}, "unrecognized option '-q'"},
        {{"good.pgr", "x.pcx"}, "256-colour PCX image is only read"},
        {{"-f", "pcx", "good.pgr", "x.pal"}, "256-colour PCX image is only read"},
    };
    for (const Line& l : lines) {
        RunResult r = palconv(l.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors.rfind("palconv: ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find(l.words), std::string::npos) << r.errors;
    }
    // These two names are the outputs of several refused lines, and nothing in this test writes
    // them successfully, so neither may exist.
    EXPECT_FALSE(fs::exists(dir / "x.gpl"));
    EXPECT_FALSE(fs::exists(dir / "x.pal"));
}

TEST(Palconv, TheOutputIsReplacedWholeOrNotAtAll) {
    TempDir dir;
    write_text(dir / "a.hex", "0c2238\n");
    // A link is written through to the file it names, also a new one.
    fs::create_directory(dir / "sub");
    // The link points to a file that does not exist yet, and its path is relative to the link's
    // own folder.
    fs::create_symlink("sub/new.pgr", dir / "link.pgr");
    expect_ok(palconv({"a.hex", "link.pgr"}, dir.path()));
    // Renaming a finished file onto the link's name would replace the link itself, so the program
    // has to follow it first.
    EXPECT_TRUE(fs::is_symlink(dir / "link.pgr"));
    EXPECT_EQ(read_file(dir / "sub/new.pgr").size(), PAL_SIZE);
    // A file without write permission stays, for root too; so do a folder
    // and a pipe in the way.
    write_text(dir / "ro.pgr", "old");
    // Replacing a file by renaming needs write permission on the folder alone, and root may open
    // the file regardless, so neither would fail without a check of the file's own permission.
    fs::permissions(dir / "ro.pgr", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir / "folder.pgr");
    // Opening a pipe for writing normally waits for a reader. There is none here, so a program
    // that simply opened it would hang instead of reporting an error.
    ASSERT_EQ(mkfifo((dir / "fifo.pgr").c_str(), 0666), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"ro.pgr", "Permission denied"},
        {"folder.pgr", "Is a directory"},
        {"fifo.pgr", "not a regular file"},
        {"missing/x.pgr", "No such file or directory"},
    };
    for (const auto& [target, why] : cases) {
        RunResult r = palconv({"a.hex", target}, dir.path());
        EXPECT_EQ(r.status, 1) << target;
        // The whole text is compared, so the message must name the target as it was given and
        // nothing may follow the reason.
        EXPECT_EQ(r.errors, std::string("palconv: cannot write '") + target + "': " + why + "\n");
    }
    EXPECT_EQ(read_file(dir / "ro.pgr"), bytes("old"));
    // A replaced file keeps its permission bits; no temporary stays behind.
    write_text(dir / "keep.pgr", "old");
    // Owner-only permission differs from what a new file gets under the usual umask, so a
    // replacement that ignored the old bits would show.
    fs::permissions(dir / "keep.pgr", fs::perms::owner_read | fs::perms::owner_write);
    expect_ok(palconv({"a.hex", "keep.pgr"}, dir.path()));
    EXPECT_EQ(fs::status(dir / "keep.pgr").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The exact list catches any leftover temporary file and also shows that the missing folder
    // was not created. The content of "sub" is not covered by it.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"a.hex", "fifo.pgr", "folder.pgr", "keep.pgr", "link.pgr",
                                        "ro.pgr", "sub"}));
}

TEST(Palconv, HelpAndVersion) {
    TempDir dir;
    // Requested help goes to standard output with status 0, unlike the usage message for a wrong
    // command line, which is an error with status 1.
    RunResult r = palconv({"--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("usage: palconv [-f FORMAT] [-strip] infile outfile\n", 0), 0u);
    r = palconv({"-version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Just the start is compared, so the test does not depend on the version number.
    EXPECT_EQ(r.output.rfind("palconv ", 0), 0u);
}

} // namespace
