// The palette utility's module without its screen loop: the embedded font,
// the file names built from a file pattern, reading the palette file, the
// staged copies, the new palette and difference files, the sort keys, the
// sorts and the grid geometry.

#include "dos/dos_files.h"
#include "fontdat.h"
#include "huedesk.h"
#include "machine.h"
#include "modex.h"
#include "pc.h"
#include "support.h"
#include "xdraw_helpers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace huedesk;
using kit_test::read_file;
using kit_test::TempDir;
using kit_test::write_file;
using kit_test::write_text;
namespace fs = std::filesystem;

namespace {

// The data is a 4-byte header followed by 9 bytes for each glyph: eight rows of pixels, then the
// width. The digit '1' is code 49, so its glyph starts at 4 + (49 - 30) * 9 = 175.
std::vector<uint8_t> glyph_of(int code) {
    const uint8_t* g = &fontdat[4 + (code - FONT_FIRST_CHAR) * FONT_GLYPH_BYTES];
    return {g, g + FONT_GLYPH_BYTES};
}

// A palette whose entries all differ: entry e is (e % 64, (e * 7) % 64, e / 4).
std::vector<uint8_t> distinct_palette(size_t bytes = PALETTE_BYTES) {
    // The bytes must number at least 768, since all 256 entries are written. Anything beyond keeps
    // the filler 0x5A, so a tail copied by mistake can be recognised.
    std::vector<uint8_t> pal(bytes, 0x5A);
    for (int e = 0; e < ENTRIES; ++e) {
        pal[3 * e] = static_cast<uint8_t>(e % 64);
        // Entry 70, for instance, becomes (6, 42, 17). The third value fixes the group of four and
        // the first tells its members apart, so no two entries are equal.
        pal[3 * e + 1] = static_cast<uint8_t>((e * 7) % 64);
        pal[3 * e + 2] = static_cast<uint8_t>(e / 4);
    }
    return pal;
}

// Runs the test in a fresh folder, as the program runs in its current one.
class InFolder : public ::testing::Test {
  protected:
    // The current folder belongs to the whole process, so the old one is remembered and must be
    // restored, or later tests would run in a folder that is no longer theirs.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }
    TempDir dir_;
    fs::path previous_;
};

bool is_permutation_of_entries() {
    // A sorted copy must read 0 to 255 exactly. If 17 were there twice and 3 not at all, slot 3
    // would hold 4 and the check would fail there.
    std::vector<int16_t> sorted(huedesk::index, huedesk::index + ENTRIES);
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < ENTRIES; ++k)
        if (sorted[k] != k)
            return false;
    return true;
}

} // namespace

// ---- The embedded font ---------------------------------------------------------------

TEST(HuedeskFont, HeaderAndSize) {
    // Codes 30 to 126 are 97 glyphs, and 4 + 97 * 9 = 877. The size is asserted first because the
    // next lines index into the data.
    ASSERT_EQ(fontdat.size(), 877u);
    // The header holds 16-bit numbers, low byte first: the first character 30 and the height 8,
    // the same values the loading test finds in FirstChar and CharHeight.
    EXPECT_EQ(fontdat[0], 30);
    EXPECT_EQ(fontdat[1], 0);
    EXPECT_EQ(fontdat[2], 8);
    EXPECT_EQ(fontdat[3], 0);
}

TEST(HuedeskFont, WidthsInkAndDigits) {
    for (int code = 30; code <= 126; ++code) {
        SCOPED_TRACE(code);
        const auto g = glyph_of(code);
        const int width = g[8];
        EXPECT_GE(width, 3);
        EXPECT_LE(width, 7);
        // The last column of the advance is the blank that separates characters.
        uint8_t ink = 0;
        for (int r = 0; r < 8; ++r)
            ink |= g[r];
        // Bit 0 is the first column, so a glyph of width 6 may use bits 0 to 4, while bit 5 and
        // those above must be clear in all eight rows.
        EXPECT_EQ(ink >> (width - 1), 0);
        if (code != ' ') {
            EXPECT_NE(ink, 0) << "glyph has no pixels";
        }
    }
    for (char digit = '0'; digit <= '9'; ++digit)
        EXPECT_EQ(glyph_of(digit)[8], digit == '1' ? 5 : 6) << digit;

    // Every entry number fits its 22-pixel cell.
    int widest = 0;
    // Digits are 6 wide except '1' with 5, so a number like 200 takes 18 pixels and 111 takes 15;
    // both stay within the 22 of a cell.
    for (int n = 0; n < 256; ++n) {
        int w = 0;
        for (char c : std::to_string(n))
            w += glyph_of(c)[8];
        widest = std::max(widest, w);
    }
    EXPECT_EQ(widest, 18);
}

TEST(HuedeskFont, TrianglesPointUpAndDown) {
    // Widest row at the bottom for 30, at the top for 31.
    auto row_widths = [](const std::vector<uint8_t>& g) {
        std::vector<int> w;
        // Blank rows are left out, so the position of the triangle within its eight rows has no
        // effect on the comparison.
        for (int r = 0; r < 8; ++r)
            if (g[r])
                w.push_back(__builtin_popcount(g[r]));
        return w;
    };
    const auto up = row_widths(glyph_of(30));
    const auto down = row_widths(glyph_of(31));
    // A list of fewer than two rows counts as sorted, so the checks below would mean nothing
    // without this one.
    ASSERT_GE(up.size(), 2u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(std::vector<int>(up.rbegin(), up.rend()), down);
}

TEST(HuedeskFont, LoadUserFontsRegistersAndSelectsIt) {
    pc::Machine::reset(kit_test::headless_settings());
    load_user_fonts();
    EXPECT_EQ(newfnt, fontdat.data());
    // Glyph data begins behind the 4-byte header, so the pointers used for drawing are four bytes
    // further on than newfnt.
    EXPECT_EQ(UserFontPtr, fontdat.data() + 4);
    EXPECT_EQ(FontPtr, fontdat.data() + 4);
    EXPECT_EQ(FirstChar, 30);
    EXPECT_EQ(CharHeight, 8);
    // Zero stands for a font of varying width; the widths of '1' and '8' below then come from the
    // glyphs themselves.
    EXPECT_EQ(CharWidth, 0);
    EXPECT_EQ(x_get_char_width('1'), 5);
    EXPECT_EQ(x_get_char_width('8'), 6);
    x_text_init();
}

// ---- File names ------------------------------------------------------------------------

struct NameCase {
    const char* spec;
    std::vector<const char*> files; // made in the folder; directories end in '/'
    // The pattern after make_filenames has worked on it: ".PAL" is appended when the given one has
    // no extension.
    const char* wild;
    const char* in;
    // Takes drive, folder and extension from the file that was found, so a match "game.pal" leads
    // to "NEWPAL.pal" in lower case.
    const char* out;
    const char* dif;
};

class HuedeskNames : public InFolder {};

TEST_F(HuedeskNames, PatternsAndTheNamesBuilt) {
    // Where several files match, the row expects the first by name: GAME.PAL comes before GREY.PAL
    // although it is created later. In the C: row, the file whose host name contains a colon is a
    // decoy that must not be picked.
    const NameCase cases[] = {
        {"sky.pgr", {"SKY.PGR"}, "sky.pgr", "SKY.PGR", "NEWPAL.PGR", "NEWPAL.dif"},
        {"demo", {"DEMO.PAL", "DEMO.PGR"}, "demo.PAL", "DEMO.PAL", "NEWPAL.PAL", "NEWPAL.dif"},
        {"PALS\\G*",
         {"PALS/", "PALS/GREY.PAL", "PALS/GAME.PAL", "PALS/GAME.PGR"},
         "PALS\\G*.PAL",
         "PALS\\GAME.PAL",
         "PALS\\NEWPAL.PAL",
         "PALS\\NEWPAL.dif"},
        // Drive D: is the folder "ddrive" here; the names keep the drive.
        {"D:\\PALS\\G*",
         {"ddrive/", "ddrive/PALS/", "ddrive/PALS/GREY.PAL", "ddrive/PALS/GAME.PAL"},
         "D:\\PALS\\G*.PAL",
         "D:\\PALS\\GAME.PAL",
         "D:\\PALS\\NEWPAL.PAL",
         "D:\\PALS\\NEWPAL.dif"},
        {"d:g*",
         {"ddrive/", "ddrive/game.pal"},
         "d:g*.PAL",
         "d:game.pal",
         "d:NEWPAL.pal",
         "d:NEWPAL.dif"},
        {"C:demo",
         {"DEMO.PAL", "C:demo.PAL"},
         "C:demo.PAL",
         "C:DEMO.PAL",
         "C:NEWPAL.PAL",
         "C:NEWPAL.dif"},
        // A lone dot is an extension, an empty one: files without extension.
        {"abc.", {"ABC", "ABC.PAL"}, "abc.", "ABC", "NEWPAL", "NEWPAL.dif"},
        // A host name DOS could not name is never found.
        {"a*", {"a:b.pal", "ab.pal"}, "a*.PAL", "ab.pal", "NEWPAL.pal", "NEWPAL.dif"},
        // A wildcard extension is an extension: nothing is appended.
        {"sky.*", {"sky.pgr"}, "sky.*", "sky.pgr", "NEWPAL.pgr", "NEWPAL.dif"},
        {"?KY.PGR", {"sky.pgr"}, "?KY.PGR", "sky.pgr", "NEWPAL.pgr", "NEWPAL.dif"},
        // Every ordinary file; directories and hidden files never match.
        {"*.*",
         {"AAA.PAL/", ".hidden.pal", "b.txt", "C.PAL"},
         "*.*",
         "b.txt",
         "NEWPAL.txt",
         "NEWPAL.dif"},
        {"*.*", {"README"}, "*.*", "README", "NEWPAL", "NEWPAL.dif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        // The row number comes from the distance between c and the start of the array, which works
        // because c is a reference. A folder for each row keeps the files of one from matching the
        // pattern of another.
        const fs::path here = fs::current_path() / ("case" + std::to_string(&c - cases));
        fs::create_directory(here);
        fs::current_path(here);
        for (const char* f : c.files) {
            std::string path = f;
            if (path.back() == '/')
                fs::create_directory(path);
            else
                write_text(path, "x");
        }
        // One slot for each letter, so D is slot 3. The other drives stay unmapped.
        std::array<std::string, 26> drives;
        drives['D' - 'A'] = (here / "ddrive").string();
        pc::set_dos_drives(drives);
        filenamewild = c.spec;
        const int16_t made = make_filenames();
        // The mapping is shared by the whole program. It is cleared before the ASSERT, because a
        // failure there leaves the function and would let the mapping reach later tests.
        pc::set_dos_drives({});
        ASSERT_EQ(made, 0);
        EXPECT_EQ(filenamewild, c.wild);
        EXPECT_EQ(filenamein, c.in);
        EXPECT_EQ(filenameout, c.out);
        EXPECT_EQ(filenamedif, c.dif);
        EXPECT_EQ(newname, "NEWPAL");
        // Going back keeps the next row's folder beside this one instead of inside it.
        fs::current_path(dir_.path());
    }
}

TEST_F(HuedeskNames, DriveAndDirectoryAreKeptAsText) {
    filenamewild = "D:\\PALS\\G*";
    // The return value is ignored on purpose: drive, dir and the extended pattern are set even
    // though no file can be found.
    make_filenames(); // no such drive here: only the split matters
    EXPECT_EQ(drive, "D:");
    EXPECT_EQ(dir, "\\PALS\\");
    EXPECT_EQ(filenamewild, "D:\\PALS\\G*.PAL");
}

TEST_F(HuedeskNames, NoMatchFails) {
    write_text("SKY.PGR", "x");
    fs::create_directory("DIR.PAL");
    // "sky" becomes sky.PAL, which SKY.PGR does not match; "x*.pgr" fits no name; "DIR" finds just
    // a folder; the last names a folder that does not exist.
    for (const char* spec : {"sky", "x*.pgr", "DIR", "nowhere\\*.*"}) {
        filenamewild = spec;
        EXPECT_EQ(make_filenames(), -1) << spec;
    }
}

TEST_F(HuedeskNames, LongPathsAreHeldWhole) {
    // Far beyond 100 characters: nothing is cut.
    fs::path deep = fs::current_path();
    // Six folder names of 40 characters and a file name of 124 make a path of well over 300
    // characters.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string file = std::string(120, 'p') + ".pal";
    write_file(deep / file, distinct_palette());

    filenamewild = (deep / "p*").string();
    ASSERT_EQ(make_filenames(), 0);
    EXPECT_EQ(filenamein, (deep / file).string());
    EXPECT_EQ(filenameout, (deep / "NEWPAL.pal").string());
    EXPECT_EQ(filenamedif, (deep / "NEWPAL.dif").string());
    // Opens the name that make_filenames has just left in filenamein. The buffer belongs to the
    // caller and is released with free.
    uint8_t* buff = read_palfile();
    ASSERT_NE(buff, nullptr);
    std::free(buff);
}

// ---- Reading the palette file ----------------------------------------------------------

class HuedeskRead : public InFolder {};

TEST_F(HuedeskRead, LengthRules) {
    struct Case {
        size_t bytes;
        bool accepted;
    };
    for (const Case c : {Case{0, false}, Case{767, false}, Case{768, true}, Case{1000, true},
                         Case{32767, true}, Case{32768, true}, Case{70000, true}}) {
        SCOPED_TRACE(c.bytes);
        // distinct_palette writes all 256 entries, so it is asked for at least 768 bytes; the
        // shorter files are cut from that on the next line.
        const auto data = distinct_palette(std::max<size_t>(c.bytes, PALETTE_BYTES));
        write_file("IN.PAL", {data.begin(), data.begin() + c.bytes});
        filenamein = "in.pal";
        uint8_t* buff = read_palfile();
        ASSERT_EQ(buff != nullptr, c.accepted);
        if (buff) {
            // Files that fit the 16-bit length are read whole.
            const size_t whole = c.bytes < 32768 ? c.bytes : PALETTE_BYTES;
            EXPECT_TRUE(std::equal(buff, buff + whole, data.begin()));
            std::free(buff);
        }
    }
    filenamein = "missing.pal";
    EXPECT_EQ(read_palfile(), nullptr);
}

TEST_F(HuedeskRead, StagedCopiesTakeTheCountIn16Bits) {
    std::vector<uint8_t> data(1000);
    // The values wrap at 256, so byte 300 holds 44. Chunks of about a hundred bytes copied twice,
    // left out or out of order would therefore show.
    std::iota(data.begin(), data.end(), 0);
    write_file("data.bin", data);
    // The counts lie just below, on and just above 100, between two multiples of it, and on 300,
    // so both full and partly filled last pieces occur, as does no piece at all.
    for (const uint16_t count : {0, 1, 99, 100, 101, 250, 300}) {
        SCOPED_TRACE(count);
        FILE* f = dos_fopen("data.bin", "rb");
        ASSERT_NE(f, nullptr);
        // Eight extra bytes of 0xEE stand guard behind the destination; a copy that rounds up to a
        // whole piece would overwrite them.
        std::vector<uint8_t> dest(count + 8, 0xEE);
        farfread(dest.data(), count, 1, f);
        EXPECT_EQ(std::ftell(f), count);
        EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + count, data.begin()));
        EXPECT_TRUE(
            std::all_of(dest.begin() + count, dest.end(), [](uint8_t b) { return b == 0xEE; }));
        std::fclose(f);

        FILE* out = dos_fopen("copy.bin", "wb");
        ASSERT_NE(out, nullptr);
        // Size and count change places compared with the read above; only their product matters.
        farfwrite(data.data(), 1, count, out);
        std::fclose(out);
        const auto copy = read_file("copy.bin");
        EXPECT_EQ(copy, std::vector<uint8_t>(data.begin(), data.begin() + count));
    }
    // 300 x 220 = 66000 = 464 in 16 bits; 0x8000 x 2 wraps to nothing.
    FILE* f = dos_fopen("data.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> dest(1000, 0);
    // 66000 - 65536 = 464, so 464 bytes are read and the 1000 bytes of dest are enough.
    farfread(dest.data(), 300, 220, f);
    EXPECT_EQ(std::ftell(f), 464);
    // The product is exactly 65536, which leaves 0 in 16 bits, so the file position must not move.
    farfread(dest.data(), 0x8000, 2, f);
    EXPECT_EQ(std::ftell(f), 464);
    std::fclose(f);
}

TEST_F(HuedeskRead, ShortReadLeavesTheRestOfTheDestination) {
    std::vector<uint8_t> data(150, 0x11);
    write_file("short.bin", data);
    FILE* f = dos_fopen("short.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> dest(300, 0);
    // The file ends after 150 of the 300 bytes. A copy that moved a whole piece without regard to
    // how much was read would put leftovers behind byte 150.
    farfread(dest.data(), 300, 1, f);
    std::fclose(f);
    EXPECT_TRUE(std::all_of(dest.begin(), dest.begin() + 150, [](uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(dest.begin() + 150, dest.end(), [](uint8_t b) { return b == 0; }));
}

// ---- Writing the new palette and the difference file ---------------------------------------

class HuedeskWrite : public InFolder {
  protected:
    void SetUp() override {
        // Must come first: the output names below are relative and would otherwise point into the
        // folder the tests were started from.
        InFolder::SetUp();
        loaded_ = distinct_palette(1000); // longer than a palette: the tail is not written
        // p merely borrows the vector's memory, so loaded_ must not be resized while it is set;
        // TearDown clears p before the vector goes away.
        p = loaded_.data();
        filenameout = "NEWPAL.PAL";
        filenamedif = "NEWPAL.dif";
        reset_index();
    }
    void TearDown() override {
        p = nullptr;
        InFolder::TearDown();
    }
    // Position k gets the three bytes of entry index[k]. With 3 and 17 swapped, bytes 9 to 11 of
    // the file come from bytes 51 to 53 of the loaded palette.
    std::vector<uint8_t> expected_palette() const {
        std::vector<uint8_t> pal;
        for (int k = 0; k < ENTRIES; ++k)
            pal.insert(pal.end(), loaded_.begin() + 3 * huedesk::index[k],
                       loaded_.begin() + 3 * huedesk::index[k] + 3);
        return pal;
    }
    static std::string dif_text() {
        const auto bytes = read_file("NEWPAL.dif");
        return {bytes.begin(), bytes.end()};
    }
    std::vector<uint8_t> loaded_;
};

TEST_F(HuedeskWrite, UnchangedArrangementCopiesThePalette) {
    write_outfiles();
    const auto pal = read_file("NEWPAL.PAL");
    EXPECT_EQ(pal, std::vector<uint8_t>(loaded_.begin(), loaded_.begin() + PALETTE_BYTES));
    EXPECT_EQ(dif_text(), "");
}

// "3 17" means that position 3 now holds entry 17, the order in which the difference-file reader
// takes its numbers.
TEST_F(HuedeskWrite, SwapOfTwoCells) {
    std::swap(huedesk::index[3], huedesk::index[17]);
    write_outfiles();
    EXPECT_EQ(read_file("NEWPAL.PAL"), expected_palette());
    EXPECT_EQ(dif_text(), "3 17\r\n17 3\r\n");
}

// k = 255 - k has no whole solution, so no entry keeps its place and the difference file needs all
// 256 lines.
TEST_F(HuedeskWrite, FullReversal) {
    for (int k = 0; k < ENTRIES; ++k)
        huedesk::index[k] = static_cast<int16_t>(255 - k);
    write_outfiles();
    EXPECT_EQ(read_file("NEWPAL.PAL"), expected_palette());
    std::string want;
    for (int k = 0; k < ENTRIES; ++k)
        want += std::to_string(k) + " " + std::to_string(255 - k) + "\r\n";
    EXPECT_EQ(dif_text(), want);
}

TEST_F(HuedeskWrite, FailuresLeaveWhatIsThere) {
    // No new palette possible: neither file is written.
    write_text("NEWPAL.dif", "old");
    filenameout = "missing\\NEWPAL.PAL";
    // This swap stays in force for the steps that follow, so expected_palette() means the swapped
    // order there.
    std::swap(huedesk::index[0], huedesk::index[1]);
    write_outfiles();
    EXPECT_EQ(dif_text(), "old");

    // A read-only difference file would not fit a new palette: nothing is
    // written.
    filenameout = "NEWPAL.PAL";
    fs::permissions("NEWPAL.dif", fs::perms(0444));
    // Writing just the palette would leave it beside a difference file that describes another
    // arrangement, so the read-only file must stop both.
    write_outfiles();
    EXPECT_FALSE(fs::exists("NEWPAL.PAL"));
    EXPECT_EQ(dif_text(), "old");
    fs::permissions("NEWPAL.dif", fs::perms(0644));

    // No difference file possible: the new palette is complete all the same,
    // and the old difference file is gone.
    fs::remove("NEWPAL.dif");
    // A folder of that name cannot be replaced by a file, which makes writing the difference file
    // fail without any mode bits.
    fs::create_directory("NEWPAL.dif");
    write_outfiles();
    EXPECT_EQ(read_file("NEWPAL.PAL"), expected_palette());
    EXPECT_TRUE(fs::is_empty("NEWPAL.dif"));

    // A difference file in a folder that is not there has no lock either.
    filenamedif = "missing\\NEWPAL.dif";
    std::swap(huedesk::index[0], huedesk::index[1]);
    write_outfiles();
    EXPECT_NE(read_file("NEWPAL.PAL"), expected_palette());
    EXPECT_EQ(kit_test::folder_entries("."),
              (std::vector<std::string>{"NEWPAL.PAL", "NEWPAL.dif"}));
}

TEST_F(HuedeskWrite, LatestArrangementReplacesTheFiles) {
    std::swap(huedesk::index[3], huedesk::index[17]);
    write_outfiles();
    // Back to the loaded order, so the second result may mention 0 and 255 but nothing of the
    // earlier swap of 3 and 17. Differences are counted from the loaded palette, not from the last
    // one written.
    reset_index();
    std::swap(huedesk::index[0], huedesk::index[255]);
    write_outfiles();
    EXPECT_EQ(read_file("NEWPAL.PAL"), expected_palette());
    EXPECT_EQ(dif_text(), "0 255\r\n255 0\r\n");
}

// ---- Sort keys and sorts ----------------------------------------------------------------

class HuedeskKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        pal_.assign(PALETTE_BYTES, 0);
        // p points into pal_, so set() changes the palette in place; the keys follow only after
        // another compute_keys().
        p = pal_.data();
        reset_index();
    }
    void TearDown() override { p = nullptr; }
    void set(int e, uint8_t r, uint8_t g, uint8_t b) {
        pal_[3 * e] = r;
        pal_[3 * e + 1] = g;
        pal_[3 * e + 2] = b;
    }
    std::vector<uint8_t> pal_;
};

TEST_F(HuedeskKeys, WorkedExample) {
    set(0, 63, 0, 0);
    set(1, 0, 63, 0);
    set(2, 40, 40, 40);
    set(3, 0, 0, 0);
    // The filler entries have a colour sum of 3, which leaves entry 3 the only one with 0 and so
    // the clear minimum.
    for (int e = 4; e < ENTRIES; ++e)
        set(e, 1, 1, 1);
    compute_keys();
    // Brightness is the sum of the squares: 63 * 63 = 3969 for red and for green alike, 3 * 40 *
    // 40 = 4800 for the grey.
    EXPECT_EQ(brightness[0], 3969);
    EXPECT_EQ(brightness[1], 3969);
    EXPECT_EQ(brightness[2], 4800);
    EXPECT_EQ(brightness[3], 0);
    // The colour key puts red above green above blue: 63 * 65536 = 4128768, 63 * 256 = 16128, and
    // 40 * 65793 = 2631720 for the grey.
    EXPECT_EQ(color_order[0], 4128768);
    EXPECT_EQ(color_order[1], 16128);
    EXPECT_EQ(color_order[2], 2631720);
    EXPECT_EQ(color_order[3], 0);
    EXPECT_EQ(minpal, 0);
    EXPECT_EQ(minpalid, 3);
    // The extremes go by the plain sum of the three values, 40 + 40 + 40 = 120, not by the squares
    // used for sorting.
    EXPECT_EQ(maxpal, 120);
    EXPECT_EQ(maxpalid, 2);

    // With white as well, the threshold is 189 / 2 = 94.
    set(200, 63, 63, 63);
    compute_keys();
    EXPECT_EQ(maxpal, 189);
    EXPECT_EQ(maxpalid, 200);
    // The grey's sum of 120 reaches the threshold of 94, while pure red and pure green stop at 63.
    EXPECT_EQ(reverse_text[2], 1);
    EXPECT_EQ(reverse_text[0], 0);
    EXPECT_EQ(reverse_text[1], 0);
    EXPECT_EQ(reverse_text[3], 0);
    EXPECT_EQ(reverse_text[200], 1);

    apply_command('b');
    EXPECT_EQ(huedesk::index[0], 200);
    EXPECT_EQ(huedesk::index[1], 2);
    // Red and green are equally bright, and the sort makes no promise about the order of equal
    // keys.
    EXPECT_TRUE((huedesk::index[2] == 0 && huedesk::index[3] == 1) ||
                (huedesk::index[2] == 1 && huedesk::index[3] == 0));
    EXPECT_EQ(huedesk::index[255], 3);

    apply_command('C');
    EXPECT_EQ(huedesk::index[0], 200);
    EXPECT_EQ(huedesk::index[1], 0);
    EXPECT_EQ(huedesk::index[2], 2);
    EXPECT_EQ(huedesk::index[254], 1); // (0, 63, 0) sorts below the (1, 1, 1) entries
    EXPECT_EQ(huedesk::index[255], 3);
}

TEST_F(HuedeskKeys, ThresholdIsRoundedDown) {
    set(0, 0, 0, 63); // sum 63, the largest
    set(1, 0, 0, 31); // 31 = 63 / 2 rounded down: bright enough
    set(2, 0, 0, 30);
    compute_keys();
    EXPECT_EQ(maxpalid, 0);
    EXPECT_EQ(reverse_text[0], 1);
    EXPECT_EQ(reverse_text[1], 1);
    EXPECT_EQ(reverse_text[2], 0);
}

TEST_F(HuedeskKeys, TiesGoToTheLowestEntry) {
    for (int e = 0; e < ENTRIES; ++e)
        set(e, static_cast<uint8_t>(e % 3 == 0 ? 30 : 0), static_cast<uint8_t>(e % 3 == 1 ? 30 : 0),
            static_cast<uint8_t>(e % 3 == 2 ? 30 : 0));
    // Each entry has a single component of 30, so all sums tie and entry 0 must be both darkest
    // and brightest.
    compute_keys();
    EXPECT_EQ(minpalid, 0);
    EXPECT_EQ(maxpalid, 0);
    EXPECT_EQ(minpal, 30);
    EXPECT_EQ(maxpal, 30);

    set(9, 0, 0, 0);
    set(12, 0, 0, 0);
    set(100, 63, 63, 63);
    set(101, 63, 63, 63);
    compute_keys();
    EXPECT_EQ(minpalid, 9);
    EXPECT_EQ(maxpalid, 100);
}

// Whole keys matter for the order: 3 * 255 * 255 = 195075 would shrink to 64003 in 16 bits and
// fall behind the 65025 of entry 6.
TEST_F(HuedeskKeys, BytesAbove63KeepWholeKeys) {
    set(5, 255, 255, 255);
    set(6, 255, 0, 0);
    set(7, 63, 63, 63);
    compute_keys();
    EXPECT_EQ(brightness[5], 3 * 255 * 255);
    EXPECT_EQ(color_order[5], 0xFFFFFF);
    EXPECT_EQ(maxpalid, 5);
    apply_command('B');
    EXPECT_EQ(huedesk::index[0], 5);
    EXPECT_EQ(huedesk::index[1], 6);
    EXPECT_EQ(huedesk::index[2], 7);
    apply_command('C');
    EXPECT_EQ(huedesk::index[0], 5);
    EXPECT_EQ(huedesk::index[1], 6);
    EXPECT_EQ(huedesk::index[2], 7);
}

TEST_F(HuedeskKeys, SortsNeverLetKeysRiseAndOriginalRestores) {
    // The seed is fixed and the generator is defined by the standard, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    for (auto& b : pal_)
        b = static_cast<uint8_t>(rng() % 64);
    compute_keys();
    const char commands[] = "bBcCoOxwWq";
    for (int round = 0; round < 200; ++round) {
        // Values 0 to 9 pick one of the ten letters; 10 and 11 swap two random cells instead, so
        // the sorts also start from disturbed orders.
        const int what = static_cast<int>(rng() % 12);
        if (what < 10) {
            const char c = commands[what];
            if (c == 'w' || c == 'W')
                continue; // writing is tested on its own
            const uint8_t done = apply_command(static_cast<uint8_t>(c));
            EXPECT_EQ(done, std::toupper(c));
            // Neighbours may be equal, since ties are allowed; just a key that rises from one cell
            // to the next is an error.
            for (int k = 1; k < ENTRIES; ++k) {
                const int16_t before = huedesk::index[k - 1], here = huedesk::index[k];
                if (done == 'B') {
                    ASSERT_GE(brightness[before], brightness[here]);
                }
                if (done == 'C') {
                    ASSERT_GE(color_order[before], color_order[here]);
                }
            }
        } else {
            // Both picks may hit the same cell, which changes nothing; either way the cells remain
            // a permutation.
            std::swap(huedesk::index[rng() % 256], huedesk::index[rng() % 256]);
        }
        ASSERT_TRUE(is_permutation_of_entries());
    }
    apply_command('o');
    for (int k = 0; k < ENTRIES; ++k)
        ASSERT_EQ(huedesk::index[k], k);
}

// Red rises by one every four entries, so 252 to 255 tie for brightest and any of them may come
// first after the sort.
TEST_F(HuedeskKeys, ExtendedKeyScanCodesActAsLetters) {
    for (int e = 0; e < ENTRIES; ++e)
        set(e, static_cast<uint8_t>(e / 4), 0, 0);
    compute_keys();
    EXPECT_EQ(apply_command(0), 0); // the prefix of an extended key does nothing
    EXPECT_EQ(huedesk::index[0], 0);
    // The scan code 0x42 is also the character 'B', and 0x51 is 'Q', so the byte that follows the
    // prefix acts like a typed letter.
    EXPECT_EQ(apply_command(0x42), 'B'); // F8
    EXPECT_GE(huedesk::index[0], 252);
    EXPECT_EQ(apply_command(0x51), 'Q'); // PgDn
    EXPECT_GE(huedesk::index[0], 252);
    // A letter without a command comes back in upper case and leaves the order alone.
    EXPECT_EQ(apply_command('z'), 'Z');
    EXPECT_GE(huedesk::index[0], 252);
}

// The first screen against its layout, element by element, drawn here with the
// library from the figures of the layout.
TEST(HuedeskGrid, FirstScreenLayout) {
    std::vector<uint8_t> pal(PALETTE_BYTES);
    for (int e = 0; e < ENTRIES; ++e) {
        pal[3 * e] = static_cast<uint8_t>((e * 37 + 11) % 64);
        pal[3 * e + 1] = static_cast<uint8_t>((e * 11 + 5) % 64);
        pal[3 * e + 2] = static_cast<uint8_t>((e * 3 + 7) % 64);
    }
    const int16_t dark = 77, bright = 150;
    pal[3 * dark] = pal[3 * dark + 1] = pal[3 * dark + 2] = 0;
    pal[3 * bright] = pal[3 * bright + 1] = pal[3 * bright + 2] = 63;
    // Both drawings start from the same reset machine, mode and font, so a difference in the
    // planes can come only from what was drawn.
    auto fresh_screen = [] {
        xdraw::reset_machine();
        x_set_mode(11, 94);
        load_user_fonts();
    };

    fresh_screen();
    p = pal.data();
    reset_index();
    // With this swap the first cell must show colour and number 200, which tells a grid drawn
    // through index from one drawn in entry order.
    std::swap(huedesk::index[0], huedesk::index[200]);
    name = "SKY";
    ext = ".PGR";
    compute_keys();
    // The expected drawing uses these two as its background and text colours, so the test stops
    // here if they were chosen differently.
    ASSERT_EQ(minpalid, dark);
    ASSERT_EQ(maxpalid, bright);
    draw_screen();
    // Has to be taken before the second fresh_screen(), which resets the machine.
    const xdraw::Planes drawn = xdraw::snapshot();
    p = nullptr;

    fresh_screen();
    x_rect_fill(0, 0, 375, 563, 0, dark);
    x_set_font(1);
    x_printf(0, 0, 0, bright, "SKY.PGR");
    x_set_font(2);
    for (int k = 0; k < ENTRIES; ++k) {
        // Cell 17 is row 1, column 1, and its rectangle runs from (23, 47) to (45, 75). Cells
        // repeat every 23 and 29 pixels but are 22 by 28, which leaves a line between them.
        const int16_t r = static_cast<int16_t>(k / 16), c = static_cast<int16_t>(k % 16);
        const int16_t e = huedesk::index[k];
        x_rect_fill(23 * c, 29 * r + 18, 23 * c + 22, 29 * r + 46, 0, e);
        // The brightest sum is 189, so from 94 upwards the number is written in the dark colour,
        // and below that in the bright one.
        const int sum = pal[3 * e] + pal[3 * e + 1] + pal[3 * e + 2];
        x_printf(23 * c, 29 * r + 18, 0, sum >= 189 / 2 ? dark : bright, "%d", e);
    }
    x_set_font(1);
    x_printf(0, 507, 0, bright, "Sort by B)rightness C)olor or O)riginal order");
    x_printf(0, 519, 0, bright, "W)rite new pal and difference file Q)uit");
    EXPECT_TRUE(xdraw::same_planes(xdraw::snapshot(), drawn));
}

// The separating line counts with the cell before it: x = 22 is still column 0 and x = 23 is
// column 1. For (366, 480), 366 / 23 = 15 and (480 - 18) / 29 = 15 give 15 * 16 + 15 = 255.
TEST(HuedeskGrid, WhichCell) {
    struct Case {
        int16_t x, y, cell;
    };
    // x = -1 and y = 17 need a test before the division: integer division rounds toward zero, so
    // -1 / 23 would otherwise land in column 0 and (17 - 18) / 29 in row 0.
    const Case cases[] = {
        {0, 18, 0},     {22, 46, 0},      {23, 18, 1},      {367, 481, 255}, {366, 480, 255},
        {0, 47, 16},    {22, 47, 16},     {23, 47, 17},     {0, 481, 240},   {367, 18, 15},
        {368, 100, -1}, {100, 17, -1},    {100, 482, -1},   {-1, 100, -1},   {375, 563, -1},
        {0, 0, -1},     {-32768, 18, -1}, {32767, 481, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(which_cell(c.x, c.y), c.cell) << c.x << "," << c.y;
}
