// The built huedesk program, run headless in a fresh folder and driven by
// input scripts: its usage text, the silent ends, the file search, the files
// a write leaves, the sorts, drags and quits, and the screen it shows.

#include "fontdat.h"
#include "support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <vector>

using kit_test::read_file;
using kit_test::run_program;
using kit_test::RunResult;
using kit_test::TempDir;
using kit_test::write_file;
using kit_test::write_text;
namespace fs = std::filesystem;

namespace {

// Three bytes per entry, red, green and blue, make the 768-byte palette used throughout.
constexpr int ENTRIES = 256;

using Palette = std::vector<uint8_t>;

// Entries with spread-out colours and sums; the darkest and brightest are
// neither the first nor the last entry.
Palette test_palette(size_t bytes = 768) {
    // The filler 0x77 stays visible past byte 767 when a caller asks for a longer file. The size
    // must be at least 768, or the loop below writes past the end.
    Palette pal(bytes, 0x77);
    for (int e = 0; e < ENTRIES; ++e) {
        // The multipliers taken modulo 64 make colours repeat every 64 entries: entries 1, 65, 129
        // and 193 are all (48, 16, 10). The sort checks therefore have to accept equal neighbours.
        pal[3 * e] = static_cast<uint8_t>((e * 37 + 11) % 64);
        pal[3 * e + 1] = static_cast<uint8_t>((e * 11 + 5) % 64);
        pal[3 * e + 2] = static_cast<uint8_t>((e * 3 + 7) % 64);
    }
    // By the formula entry 0 would be (11, 5, 7), the smallest sum of all. As (30, 30, 30) it
    // leaves that place to entry 64, with sum 23, while entry 34 has the largest sum, 157.
    // ScreenShowsTheArrangement asserts that neither is entry 0.
    pal[0] = pal[1] = pal[2] = 30;
    return pal;
}

// The plain sum picks the darkest and brightest entries and the colour of the cell numbers. The
// sort by brightness is checked with the sum of squares below, which can rank two entries
// differently.
int component_sum(const Palette& pal, int e) {
    return pal[3 * e] + pal[3 * e + 1] + pal[3 * e + 2];
}
int brightness(const Palette& pal, int e) {
    return pal[3 * e] * pal[3 * e] + pal[3 * e + 1] * pal[3 * e + 1] +
           pal[3 * e + 2] * pal[3 * e + 2];
}
// With components below 256 the key compares red first, then green, then blue, so one integer
// comparison stands for all three.
int colour_key(const Palette& pal, int e) {
    return pal[3 * e] * 65536 + pal[3 * e + 1] * 256 + pal[3 * e + 2];
}

// Cell centres in screen pixels.
int cell_x(int k) {
    // Columns repeat every 23 pixels, 22 of colour and a gap of one, so 11 lands in the middle.
    // Cell 17 is in column 1 and gives 34.
    return 23 * (k % 16) + 11;
}
int cell_y(int k) {
    // Rows repeat every 29 pixels, 28 of colour and a gap of one, and the first starts at y 18.
    // Cell 17 is in row 1 and gives 29 + 18 + 14 = 61.
    return 29 * (k / 16) + 18 + 14;
}
std::string cell_pos(int k) {
    return std::to_string(cell_x(k)) + " " + std::to_string(cell_y(k));
}

// Runs the program with dir as its working folder, so the script can be named without a path. The
// script file stays there afterwards, which the mapped-drive test allows for when it lists the
// folder.
RunResult run_huedesk(const fs::path& dir, const std::vector<std::string>& args,
                      const std::string& script, std::map<std::string, std::string> env = {}) {
    write_text(dir / "session.script", script);
    env["PC_SCRIPT"] = "session.script";
    return run_program("huedesk", args, dir, env);
}

std::string text_of(const fs::path& file) {
    const auto bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

// Checks that a new palette and its difference file agree with each other
// and with the loaded palette; returns the arrangement they describe.
std::vector<int> arrangement(const Palette& loaded, const fs::path& newpal, const fs::path& dif) {
    // index[k] is the entry shown at position k. It starts as the identity because the difference
    // file names only the positions whose entry changed; an empty file means the loaded order.
    std::vector<int> index(ENTRIES);
    for (int k = 0; k < ENTRIES; ++k)
        index[k] = k;
    const std::string text = text_of(dif);
    size_t at = 0;
    int last = -1;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        // EXPECT does not stop the function, so the loop has to end here itself; without a line
        // end there is no next start to go on from.
        if (end == std::string::npos)
            break;
        std::istringstream line(text.substr(at, end - at));
        int k = -1, e = -1;
        line >> k >> e;
        // Requiring k above the previous one forces ascending positions without repeats, and k !=
        // e rejects a line for a position that did not change.
        EXPECT_TRUE(k > last && k < ENTRIES && e >= 0 && e < ENTRIES && k != e)
            << text.substr(at, end - at);
        // A bad line has already been reported above; this check keeps it from indexing outside
        // the vector, here or in the palette comparison below.
        if (k > last && k < ENTRIES && e >= 0 && e < ENTRIES)
            index[k] = e;
        last = k;
        at = end + 2;
    }
    // Sorted, a permutation of 0 to 255 equals its own positions, so an entry that is lost or used
    // twice shows up as a mismatch.
    std::vector<int> sorted = index;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < ENTRIES; ++k)
        EXPECT_EQ(sorted[k], k) << "not a permutation";
    const auto pal = read_file(newpal);
    EXPECT_EQ(pal.size(), 768u);
    // The size is tested again because the failed EXPECT above goes on, and the loops would read
    // past the end of a shorter file.
    if (pal.size() == 768u) {
        for (int k = 0; k < ENTRIES; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pal[3 * k + c], loaded[3 * index[k] + c]) << "position " << k;
    }
    return index;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs a pixel as 0xRRGGBB, the form screen_colour returns, so the two compare directly.
    // Coordinates are not checked; callers assert the image size first.
    uint32_t at(int x, int y) const {
        const uint8_t* px = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return px[0] << 16 | px[1] << 8 | px[2];
    }
};

// Returns a 0 by 0 image when the file is missing or cannot be decoded, so the size assertions in
// the tests also catch a failed read.
Image read_png(const fs::path& file) {
    Image img;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str()))
        return img;
    // The format has to be set before PNG_IMAGE_SIZE is used, since the buffer size depends on the
    // channels per pixel. It also gives three bytes per pixel whatever the file stores.
    png.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(png.width);
    img.height = static_cast<int>(png.height);
    img.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr))
        img = {};
    return img;
}

// The adapter widens its 6-bit DAC values to 8 bits.
uint32_t screen_colour(const Palette& pal, int e) {
    // Repeating the top two bits at the bottom maps 0 to 0 and 63 to 252 | 3 = 255; 30 becomes 120
    // | 1 = 121. This holds for values up to 63, which test_palette keeps to.
    auto widen = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return widen(pal[3 * e]) << 16 | widen(pal[3 * e + 1]) << 8 | widen(pal[3 * e + 2]);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and no
// NEWPAL file carries over between tests.
class HuedeskRun : public ::testing::Test {
  protected:
    TempDir dir_;
};

} // namespace

TEST_F(HuedeskRun, UsageText) {
    const std::string usage = "\n HUEDESK <pal filespec> \n\n"
                              "This program is a simple palette manipulation and display program.\n"
                              "As well a displaying the pallete it has several sort and move     \n"
                              "Options for palette entries. Palette entries can be moved using   \n"
                              "the mouse.. Just click and drag. A new palette may be written to  \n"
                              "disk along with a \".DIF\" file which contains the differences in \n"
                              "palette entries between the original and new file which could be  \n"
                              "used to modify existing bitmaps.\n";
    // No argument and the option without a file pattern both lead to the usage text, with status 0
    // and nothing on the error stream.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-g"}}) {
        const auto r = run_program("huedesk", args, dir_.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, usage);
        EXPECT_EQ(r.errors, "");
    }
}

TEST_F(HuedeskRun, OptionIsExactAndOtherArgumentsAreIgnored) {
    const Palette pal = test_palette();
    // "-G" is a file pattern like any other.
    write_file(dir_ / "-G.PAL", pal);
    auto r = run_huedesk(dir_.path(), {"-G"}, "key w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_file(dir_ / "NEWPAL.PAL"), pal);

    // Without this removal the second run could pass on the palette left by the first.
    fs::remove(dir_ / "NEWPAL.PAL");
    write_file(dir_ / "DEMO.PAL", pal);
    r = run_huedesk(dir_.path(), {"-g", "demo", "extra", "-g"}, "key w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_file(dir_ / "NEWPAL.PAL"), pal);
    EXPECT_EQ(text_of(dir_ / "NEWPAL.dif"), "");
}

TEST_F(HuedeskRun, SilentEndsBeforeTheScreen) {
    const Palette pal = test_palette();
    // One byte short of a full palette, the nearest size that has to be refused.
    write_file(dir_ / "SHORT.PAL", Palette(pal.begin(), pal.begin() + 767));
    write_file(dir_ / "EMPTY.PAL", {});
    // The case "sky" has no extension and must not find this file, although its contents are a
    // valid palette.
    write_file(dir_ / "SKY.PGR", pal);
    fs::create_directory(dir_ / "FOLDER.PAL");
    const std::vector<std::vector<std::string>> cases = {
        {"nothing*"},
        {"short"},
        {"empty.pal"},
        {"sky"},
        {"folder"},
        {"-g", "nowhere\\*.*"},
        {std::string(300, 'x')},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back().substr(0, 20));
        // Each script asks for a write and a snapshot is requested as well, so a program that got
        // as far as its screen would leave files behind for the checks below.
        const auto r = run_huedesk(dir_.path(), args, "key w\nkey q\n",
                                   {{"PC_SNAPSHOT", (dir_ / "screen.png").string()}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(fs::exists(dir_ / "NEWPAL.PAL"));
        EXPECT_FALSE(fs::exists(dir_ / "NEWPAL.dif"));
        EXPECT_FALSE(fs::exists(dir_ / "screen.png")) << "the screen changed";
    }
}

TEST_F(HuedeskRun, SearchAndTheFilesWrittenBesideTheInput) {
    // The two palettes differ, so the contents of the output tell which input was found. GREY.PAL
    // is created before GAME.PAL, so taking the first file created would fail.
    const Palette game = test_palette(1000), grey(768, 20);
    fs::create_directory(dir_ / "PALS");
    write_file(dir_ / "PALS" / "GREY.PAL", grey);
    write_file(dir_ / "PALS" / "GAME.PAL", game);
    write_file(dir_ / "PALS" / "GAME.PGR", grey);
    const auto r = run_huedesk(dir_.path(), {"pals\\g*"}, "key w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    // The first match in name order; the tail past 768 bytes is not carried over.
    EXPECT_EQ(read_file(dir_ / "PALS" / "NEWPAL.PAL"), Palette(game.begin(), game.begin() + 768));
    EXPECT_EQ(text_of(dir_ / "PALS" / "NEWPAL.dif"), "");
    EXPECT_FALSE(fs::exists(dir_ / "NEWPAL.PAL"));

    // The new palette takes the extension of the file found.
    const auto r2 = run_huedesk(dir_.path(), {"-g", "PALS\\*.pg?"}, "key w\nkey q\n");
    EXPECT_EQ(r2.status, 0);
    EXPECT_EQ(read_file(dir_ / "PALS" / "NEWPAL.PGR"), grey);
}

// D:\PALS\G* with PC_DRIVE_D naming a folder, as a mount gives drive D:.
TEST_F(HuedeskRun, FilesOnAMappedDrive) {
    const Palette game = test_palette(), grey(768, 20);
    fs::create_directories(dir_ / "drive" / "PALS");
    fs::create_directory(dir_ / "run");
    write_file(dir_ / "drive" / "PALS" / "GREY.PAL", grey);
    write_file(dir_ / "drive" / "PALS" / "GAME.PAL", game);
    const std::map<std::string, std::string> drive_d = {{"PC_DRIVE_D", (dir_ / "drive").string()}};
    const fs::path newpal = dir_ / "drive" / "PALS" / "NEWPAL.PAL";
    const fs::path dif = dir_ / "drive" / "PALS" / "NEWPAL.dif";
    // The three spellings cover a path from the root, one without the leading backslash and in
    // lower case, and a ".." at the root, which must stay inside the mapped folder.
    for (const char* spec : {"D:\\PALS\\G*", "d:pals\\ga*", "D:\\..\\PALS\\GAME"}) {
        SCOPED_TRACE(spec);
        const auto r = run_huedesk(dir_ / "run", {spec}, "key b\nkey w\nkey q\n", drive_d);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        EXPECT_NE(text_of(dif), ""); // sorted: the pair describes it
        arrangement(game, newpal, dif);
        // Each pass must write the palette anew, and the last check of this test needs it gone.
        fs::remove(newpal);
        // The script is the one file the run folder may hold: output goes beside the input on the
        // mapped drive, not into the working folder.
        EXPECT_EQ(kit_test::folder_entries(dir_ / "run"),
                  std::vector<std::string>{"session.script"});
    }
    // Without the mapping, drive D: holds nothing.
    const auto r = run_huedesk(dir_ / "run", {"D:\\PALS\\G*"}, "key w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(newpal));
    EXPECT_EQ(kit_test::folder_entries(dir_ / "run"), std::vector<std::string>{"session.script"});
}

TEST_F(HuedeskRun, LongFilesAreReadAsFarAsThePalette) {
    const Palette big = test_palette(40000);
    write_file(dir_ / "BIG.PAL", big);
    const auto r = run_huedesk(dir_.path(), {"big"}, "key w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir_ / "NEWPAL.PAL"), Palette(big.begin(), big.begin() + 768));
}

TEST_F(HuedeskRun, SortsInEitherCaseAndTheLoadedOrderBack) {
    const Palette pal = test_palette();
    write_file(dir_ / "SKY.PGR", pal);
    struct Case {
        const char* keys;
        char order; // 'B' brightness, 'C' colour, 'O' loaded
    };
    // On a PC keyboard F8 has scan code 0x42, which is also the letter B, and here it must sort by
    // brightness too. The longer cases check that O restores the loaded order after several sorts,
    // with an unrelated key in between.
    for (const Case c : {Case{"b", 'B'}, Case{"B", 'B'}, Case{"c", 'C'}, Case{"C", 'C'},
                         Case{"F8", 'B'}, Case{"b c x o", 'O'}, Case{"C B O", 'O'}}) {
        SCOPED_TRACE(c.keys);
        std::string script;
        // Splits on blanks, so "b c x o" becomes four key lines.
        std::istringstream keys(c.keys);
        for (std::string k; keys >> k;)
            script += "key " + k + "\n";
        script += "key w\nkey q\n";
        const auto r = run_huedesk(dir_.path(), {"sky.pgr"}, script);
        EXPECT_EQ(r.status, 0);
        const auto index = arrangement(pal, dir_ / "NEWPAL.PGR", dir_ / "NEWPAL.dif");
        for (int k = 1; k < ENTRIES; ++k) {
            if (c.order == 'B') {
                // Both sorts run from high to low. Equal values pass because the test palette
                // repeats its colours.
                ASSERT_GE(brightness(pal, index[k - 1]), brightness(pal, index[k])) << k;
            } else if (c.order == 'C') {
                ASSERT_GE(colour_key(pal, index[k - 1]), colour_key(pal, index[k])) << k;
            } else {
                ASSERT_EQ(index[k], k);
            }
        }
    }
}

TEST_F(HuedeskRun, DragsExchangeTheCellsWhereTheyStartAndEnd) {
    const Palette pal = test_palette();
    write_file(dir_ / "SKY.PAL", pal);
    struct Case {
        std::string script;
        std::string dif;
    };
    // In the gap case, (22, 46) is one pixel right of and below the coloured part of cell 0, and
    // (367, 481) is the same corner of cell 255. The drags from or to y 10, x 370 and y 490 miss
    // the grid, which covers x 0-367 and y 18-481. In the composed case position 2 holds entry 1
    // after the first drag, so the second moves entry 1 on to position 3.
    const Case cases[] = {
        {"drag " + cell_pos(3) + " " + cell_pos(17) + "\n", "3 17\r\n17 3\r\n"},
        {"drag " + cell_pos(0) + " " + cell_pos(255) + "\n", "0 255\r\n255 0\r\n"},
        // The gap right of and below a cell belongs to it.
        {"drag 22 46 367 481\n", "0 255\r\n255 0\r\n"},
        {"click " + cell_pos(40) + "\n", ""},
        {"drag 100 10 " + cell_pos(5) + "\n", ""},
        {"drag " + cell_pos(5) + " 370 100\n", ""},
        {"drag " + cell_pos(5) + " 100 490\n", ""},
        // Right-button drags are no drags; two drags compose.
        {"drag " + cell_pos(1) + " " + cell_pos(2) + " right\n", ""},
        {"drag " + cell_pos(1) + " " + cell_pos(2) + "\ndrag " + cell_pos(2) + " " + cell_pos(3) +
             "\n",
         "1 2\r\n2 3\r\n3 1\r\n"},
        // Nothing moves while the button is held down.
        {"move " + cell_pos(7) + "\npress\nmove " + cell_pos(8) + "\nmove " + cell_pos(9) +
             "\nkey w\nrelease\n",
         "7 9\r\n9 7\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The write added here comes after the case's own script, so the file shows the final
        // state. In the held-button case it replaces the one written before the release.
        const auto r = run_huedesk(dir_.path(), {"sky"}, c.script + "key w\nkey q\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(text_of(dir_ / "NEWPAL.dif"), c.dif);
        arrangement(pal, dir_ / "NEWPAL.PAL", dir_ / "NEWPAL.dif");
    }
}

TEST_F(HuedeskRun, QuitKeysEndTheSession) {
    write_file(dir_ / "SKY.PAL", test_palette());
    for (const char* quit : {"q", "Q", "PgDn"}) {
        SCOPED_TRACE(quit);
        // The write comes after the quit key, so a palette file on disk proves that the program
        // kept reading keys. PgDn has scan code 0x51, the letter Q, and must quit as well.
        const auto r = run_huedesk(dir_.path(), {"sky"}, std::string("key ") + quit + "\nkey w\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(fs::exists(dir_ / "NEWPAL.PAL")) << "the session went on after the quit";
    }
    // Any other key, extended ones included, only redraws.
    const auto r = run_huedesk(dir_.path(), {"sky"}, "key x\nkey PgUp\nkey Esc\nkey w\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(dir_ / "NEWPAL.dif"), "");
}

TEST_F(HuedeskRun, KeysAloneWithoutAMouse) {
    const Palette pal = test_palette();
    write_file(dir_ / "SKY.PAL", pal);
    // The same drag exchanges two cells when a mouse is present; with PC_MOUSE set to 0 it must
    // leave the order alone.
    const auto r = run_huedesk(dir_.path(), {"sky"},
                               "drag " + cell_pos(3) + " " + cell_pos(17) + "\nkey w\nkey q\n",
                               {{"PC_MOUSE", "0"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(dir_ / "NEWPAL.dif"), "");

    const auto r2 = run_huedesk(dir_.path(), {"sky"}, "key b\nkey w\nkey q\n", {{"PC_MOUSE", "0"}});
    EXPECT_EQ(r2.status, 0);
    const auto index = arrangement(pal, dir_ / "NEWPAL.PAL", dir_ / "NEWPAL.dif");
    for (int k = 1; k < ENTRIES; ++k)
        ASSERT_GE(brightness(pal, index[k - 1]), brightness(pal, index[k]));
}

TEST_F(HuedeskRun, ReplacingTheInputKeepsTheLoadedPalette) {
    const Palette pal = test_palette();
    write_file(dir_ / "NEWPAL.PAL", pal);
    // The first write replaces the input file. If the second took its colours from that file, it
    // would apply the exchange twice and bring the original palette back.
    const auto r =
        run_huedesk(dir_.path(), {"newpal"},
                    "drag " + cell_pos(3) + " " + cell_pos(17) + "\nkey w\nkey w\nkey q\n");
    EXPECT_EQ(r.status, 0);
    const auto newpal = read_file(dir_ / "NEWPAL.PAL");
    Palette want = pal;
    // Entry 3 starts at byte 9 and entry 17 at byte 51, three bytes each.
    std::swap_ranges(want.begin() + 9, want.begin() + 12, want.begin() + 51);
    EXPECT_EQ(newpal, want);
}

// The screen: every cell in its entry's colour, every number in the colour
// the cell's brightness picks, the background in the darkest entry.
TEST_F(HuedeskRun, ScreenShowsTheArrangement) {
    const Palette pal = test_palette();
    write_file(dir_ / "SKY.PAL", pal);
    // The sort and the drag make positions and entry numbers differ, so a screen that mixed them
    // up would fail. The pointer is then parked at y 540, below the rows compared with the model.
    const auto r = run_huedesk(dir_.path(), {"sky"},
                               "key c\ndrag " + cell_pos(0) + " " + cell_pos(100) +
                                   "\nmove 372 540\nsnap grid.png\nkey w\nkey q\n");
    ASSERT_EQ(r.status, 0);
    const auto index = arrangement(pal, dir_ / "NEWPAL.PAL", dir_ / "NEWPAL.dif");

    int minid = 0, maxid = 0;
    for (int e = 1; e < ENTRIES; ++e) {
        // The strict comparison keeps the lowest entry number among equal sums. That gives entry
        // 64 as the darkest and 34 as the brightest.
        if (component_sum(pal, e) < component_sum(pal, minid))
            minid = e;
        if (component_sum(pal, e) > component_sum(pal, maxid))
            maxid = e;
    }
    ASSERT_NE(minid, 0);
    ASSERT_NE(maxid, 0);
    // For this palette 157 / 2 = 78, so entry 0 with sum 90 gets its number in the dark colour and
    // entry 1 with 74 in the bright one.
    const int threshold = component_sum(pal, maxid) / 2;

    // The model of the cleared area x 0-374, y 16-499, as entry numbers.
    const int W = 375, top = 16, bottom = 500;
    // The model starts filled with the darkest entry; cells and then digits are painted over it,
    // so the gaps keep the background. It stores entry numbers and not colours, and its first row
    // is screen row 16.
    std::vector<int> model(static_cast<size_t>(W) * (bottom - top), minid);
    auto put = [&](int x, int y, int e) { model[static_cast<size_t>(y - top) * W + x] = e; };
    for (int k = 0; k < ENTRIES; ++k) {
        const int x0 = 23 * (k % 16), y0 = 29 * (k / 16) + 18, e = index[k];
        for (int y = y0; y < y0 + 28; ++y)
            for (int x = x0; x < x0 + 22; ++x)
                put(x, y, e);
        const int ink = component_sum(pal, e) >= threshold ? minid : maxid;
        int x = x0;
        for (char digit : std::to_string(e)) {
            // Glyph records are 9 bytes after a 4-byte start: eight rows, then the width by which
            // x advances. The first record is for character code 30 in decimal, so '0', code 48,
            // is record 18 at offset 166.
            const uint8_t* g = &huedesk::fontdat[4 + (digit - 30) * 9];
            for (int row = 0; row < 8; ++row)
                for (int bit = 0; bit < 8; ++bit)
                    if (g[row] >> bit & 1)
                        put(x + bit, y0 + row, ink);
            x += g[8];
        }
    }

    const Image img = read_png(dir_ / "grid.png");
    ASSERT_EQ(img.width, 376);
    ASSERT_EQ(img.height, 564);
    int wrong = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < W; ++x)
            if (img.at(x, y) != screen_colour(pal, model[static_cast<size_t>(y - top) * W + x]) &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(wrong, 0);

    // The last column keeps colour 0 from the mode change; the lines of text
    // are in the brightest colour.
    EXPECT_EQ(img.at(375, 250), screen_colour(pal, 0));
    // The upper row bound is exclusive. One matching pixel is enough, so this shows that text is
    // there but not what it says.
    auto has_colour = [&](int y0, int y1, uint32_t colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 376; ++x)
                if (img.at(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(has_colour(0, 14, screen_colour(pal, maxid)));
    EXPECT_TRUE(has_colour(507, 533, screen_colour(pal, maxid)));
}

TEST_F(HuedeskRun, SnapshotsAreDeterministic) {
    write_file(dir_ / "SKY.PAL", test_palette());
    // The script ends without a quit key, so the snapshot named by PC_SNAPSHOT is taken after the
    // last pointer move.
    const std::string script = "snap a.png\nkey b\ndrag " + cell_pos(9) + " " + cell_pos(200) +
                               "\nsnap b.png\nkey w\nmove 5 5\n";
    std::vector<std::vector<uint8_t>> shots;
    for (int run = 0; run < 2; ++run) {
        const auto r = run_huedesk(dir_.path(), {"sky"}, script,
                                   {{"PC_SNAPSHOT", (dir_ / "end.png").string()}});
        ASSERT_EQ(r.status, 0);
        for (const char* f : {"a.png", "b.png", "end.png"}) {
            shots.push_back(read_file(dir_ / f));
            // Removed so that the second run has to produce its own files; a leftover would
            // compare equal to itself.
            fs::remove(dir_ / f);
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(shots[i].empty());
        // The list holds a, b and end of the first run, then the same three of the second, so
        // matching shots are three places apart.
        EXPECT_EQ(shots[i], shots[i + 3]) << i;
    }
    // The sort and the drag must change the picture; otherwise the equal pairs above would say
    // little.
    EXPECT_NE(shots[0], shots[1]);
}

TEST_F(HuedeskRun, WriteAndOtherKeysLeaveTheScreenAsItIs) {
    write_file(dir_ / "SKY.PAL", test_palette());
    // The pointer rests at (200, 300), inside the grid, so the comparisons also cover the cells
    // around it and the pointer itself.
    const auto r = run_huedesk(dir_.path(), {"sky"},
                               "move 200 300\nkey b\nsnap a.png\nkey w\nsnap b.png\nkey x\n"
                               "snap c.png\nkey q\n");
    ASSERT_EQ(r.status, 0);
    const auto a = read_file(dir_ / "a.png");
    EXPECT_EQ(a, read_file(dir_ / "b.png"));
    EXPECT_EQ(a, read_file(dir_ / "c.png"));
}

TEST_F(HuedeskRun, BytesAbove63AreSortedByTheirWholeValue) {
    Palette pal(768);
    uint32_t seed = 12345;
    for (auto& b : pal) {
        // A linear congruential generator with a fixed seed gives the same palette on every run.
        // The unsigned overflow wraps by definition, and the byte comes from bits 16 to 23 because
        // the low bits repeat after short cycles.
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    write_file(dir_ / "WILD.PAL", pal);
    for (const char* key : {"b", "c"}) {
        SCOPED_TRACE(key);
        const auto r =
            run_huedesk(dir_.path(), {"wild"}, std::string("key ") + key + "\nkey w\nkey q\n");
        ASSERT_EQ(r.status, 0);
        const auto index = arrangement(pal, dir_ / "NEWPAL.PAL", dir_ / "NEWPAL.dif");
        for (int k = 1; k < ENTRIES; ++k) {
            if (*key == 'b') {
                // Values up to 255 are squared and compared whole; ordering by the low six bits
                // alone would break this, since 64 would count as 0.
                ASSERT_GE(brightness(pal, index[k - 1]), brightness(pal, index[k]));
            } else {
                ASSERT_GE(colour_key(pal, index[k - 1]), colour_key(pal, index[k]));
            }
        }
    }
}

TEST_F(HuedeskRun, LongTitleIsCutAtTheRightEdge) {
    // 47 characters of the 8-pixel font fill the 376-pixel line. Both titles
    // show the same 47 letters; the longer one must not run on beyond them.
    const Palette pal = test_palette();
    std::vector<std::vector<uint8_t>> title_rows;
    for (const size_t letters : {47, 70}) {
        // Each title length gets its own folder, so the pattern "y*" has one file to find.
        const fs::path folder = dir_ / std::to_string(letters);
        fs::create_directory(folder);
        write_file(folder / (std::string(letters, 'y') + ".PAL"), pal);
        const auto r = run_huedesk(folder, {"y*"}, "snap title.png\nkey q\n");
        ASSERT_EQ(r.status, 0);
        const Image img = read_png(folder / "title.png");
        ASSERT_EQ(img.height, 564);
        // Rows 0 to 17 lie above the grid, which starts at y 18, so the comparison covers the
        // title area alone. The height assertion before it also stops an empty image from being
        // read here.
        title_rows.emplace_back(img.rgb.begin(), img.rgb.begin() + 3 * 376 * 18);
    }
    EXPECT_EQ(title_rows[0], title_rows[1]);
}
