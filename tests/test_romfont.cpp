// The video BIOS fonts: complete, distinct glyphs, drawn rows where they
// were drawn, and box drawing that joins across neighbouring cells.
#include "bios/romfont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The table holds the glyphs back to back, one byte per row and height bytes per glyph, with the
// leftmost pixel in bit 7. Height is thus both the cell height and the stride between codes.
struct Font {
    const char* name;
    const uint8_t* table;
    int height;

    // The glyph starts at code * height, so A (65) begins at byte 910 of the 8 x 14 table. There
    // is no range check: code must lie in 0 to 255. The rows are returned as a copy, which lets
    // glyphs be compared by value and kept in a set.
    std::vector<uint8_t> glyph(int code) const {
        const uint8_t* first = table + code * height;
        return {first, first + height};
    }
    bool blank(int code) const {
        for (uint8_t row : glyph(code)) {
            if (row != 0) {
                return false;
            }
        }
        return true;
    }
};

// Each height must match its table, because every glyph offset is computed from it. The names also
// end up in the test names.
const Font fonts[] = {{"8x8", pc::rom_font_8x8, 8}, {"8x14", pc::rom_font_8x14, 14}};

class RomFont : public ::testing::TestWithParam<Font> {};

// Turns a drawn row into its byte. Each character shifts the earlier ones left, so the first of
// eight lands in bit 7: "...##..." gives 0x18. Anything but '#' counts as an empty pixel, and a
// drawing must have exactly eight characters to line up with the cell.
uint8_t bits(const std::string& drawn) {
    uint8_t value = 0;
    for (char c : drawn) {
        value = static_cast<uint8_t>(value << 1 | (c == '#'));
    }
    return value;
}

TEST_P(RomFont, OnlyTheThreeBlankCodesAreEmptyAndEveryGlyphIsItsOwn) {
    const Font& font = GetParam();
    std::set<std::vector<uint8_t>> seen;
    for (int code = 0; code < 256; ++code) {
        // The blank codes stay out of the set below: they all have the same rows, so the second
        // one would be reported as a repeat.
        bool expect_blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(font.blank(code), expect_blank) << font.name << " code " << code;
        if (!expect_blank) {
            // The insert reports false when an equal row vector is already in the set, which is
            // how two codes with the same picture are found.
            EXPECT_TRUE(seen.insert(font.glyph(code)).second)
                << font.name << " code " << code << " repeats another glyph";
        }
    }
}

TEST_P(RomFont, CapitalsAndDigitsStandOnOneBaselineWithBlankRowsAroundThem) {
    const Font& font = GetParam();
    // Capitals and digits fill rows 0-6 of the 8 x 8 cell, rows 2-10 of
    // the 8 x 14 cell; the rows outside stay blank.
    int top = font.height == 8 ? 0 : 2;
    int bottom = font.height == 8 ? 6 : 10;
    // J and Q are not in the list, so this test says nothing about their shape.
    std::string codes = "ABCDEFGHIKLMNOPRSTUVWXYZ0123456789";
    for (char c : codes) {
        // The cast keeps the code in 0 to 255 even where char is signed; a negative code would
        // index before the table.
        std::vector<uint8_t> g = font.glyph(static_cast<uint8_t>(c));
        EXPECT_NE(g[top], 0) << font.name << " '" << c << "' top row";
        EXPECT_NE(g[bottom], 0) << font.name << " '" << c << "' bottom row";
        for (int y = 0; y < font.height; ++y) {
            if (y < top || y > bottom) {
                EXPECT_EQ(g[y], 0) << font.name << " '" << c << "' row " << y;
            }
        }
    }
}

TEST_P(RomFont, DescendersReachBelowTheBaseline) {
    const Font& font = GetParam();
    // The first row under the baseline, one past the bottom row used for the capitals: 7 in the
    // small cell, 11 in the tall one.
    int below = font.height == 8 ? 7 : 11;
    for (char c : std::string("gjpqy")) {
        EXPECT_NE(font.glyph(static_cast<uint8_t>(c))[below], 0) << font.name << " '" << c << "'";
    }
    // Letters without a descender must leave that same row empty, so a font whose letters all sit
    // one row too low fails here.
    for (char c : std::string("acemnosuvwxz")) {
        EXPECT_EQ(font.glyph(static_cast<uint8_t>(c))[below], 0) << font.name << " '" << c << "'";
    }
}

TEST_P(RomFont, VerticalBarIsOneColumnPairThroughTheBody) {
    const Font& font = GetParam();
    std::vector<uint8_t> bar = font.glyph('|');
    int top = font.height == 8 ? 0 : 2;
    int bottom = font.height == 8 ? 6 : 10;
    for (int y = 0; y < font.height; ++y) {
        // The pair is columns 3 and 4, byte 0x18, on the rows the capitals fill. The whole byte is
        // compared, so a stray pixel beside the bar fails as well.
        uint8_t expected = y >= top && y <= bottom ? bits("...##...") : 0;
        EXPECT_EQ(bar[y], expected) << font.name << " row " << y;
    }
}

// Arms of the box drawing codes B3h-DAh: up, down, left, right; 0 none,
// 1 single line, 2 double line.
struct BoxArms {
    // The arm values serve as styles: up and down index the vertical patterns of the test below,
    // left and right go to its crosses check. They must stay within 0 to 2.
    int code, up, down, left, right;
};
// One entry for each of the 40 codes. For example, 0xB5 has a single line up and down and a double
// line to the left, with nothing to the right.
const BoxArms box_arms[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
    {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
    {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
    {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
    {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
    {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
    {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
    {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
    {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Each step of the loop clears the lowest set bit, so it runs once per lit pixel: 0x18 becomes
// 0x10, then 0, which counts 2.
int pixel_count(uint8_t row) {
    int n = 0;
    for (; row != 0; row = static_cast<uint8_t>(row & (row - 1))) {
        ++n;
    }
    return n;
}

TEST_P(RomFont, BoxDrawingLinesMeetTheCellEdgesTheyLeadTo) {
    const Font& font = GetParam();
    // Single lines run in column 3 and in the middle row; double lines one
    // pixel either side of them. Neighbouring cells join only if every
    // glyph keeps to these positions at its edges.
    int middle = font.height == 8 ? 3 : 6;
    // Indexed by arm style: nothing, 0x10 for a single line, 0x28 for the double line in columns 2
    // and 4.
    const uint8_t vertical[3] = {0, bits("...#...."), bits("..#.#...")};
    // Tells whether a horizontal arm of the given style must touch the side edge in row y. A
    // double arm in the 8 x 8 cell touches in rows 2 and 4 but not in 3; style 0 touches in no
    // row.
    auto crosses = [middle](int style, int y) {
        return style == 1 ? y == middle : style == 2 && (y == middle - 1 || y == middle + 1);
    };
    for (const BoxArms& box : box_arms) {
        std::vector<uint8_t> g = font.glyph(box.code);
        // The first and last rows must equal the pattern exactly, so an absent arm means an empty
        // edge row.
        EXPECT_EQ(g.front(), vertical[box.up]) << font.name << " code " << box.code;
        EXPECT_EQ(g.back(), vertical[box.down]) << font.name << " code " << box.code;
        for (int y = 0; y < font.height; ++y) {
            // Bit 7 is the left edge and bit 0 the right one. Every row is checked, so a missing
            // arm must leave its whole edge clear.
            EXPECT_EQ((g[y] >> 7) != 0, crosses(box.left, y))
                << font.name << " code " << box.code << " row " << y;
            EXPECT_EQ((g[y] & 1) != 0, crosses(box.right, y))
                << font.name << " code " << box.code << " row " << y;
        }
    }
}

TEST_P(RomFont, BlockElementsCoverTheirPartOfTheCell) {
    const Font& font = GetParam();
    // Row 4 of 8 or row 7 of 14. The lower half 0xDC starts there and the upper half 0xDF ends
    // just before it, so the two together fill the cell without overlap.
    int half = font.height / 2;
    for (int y = 0; y < font.height; ++y) {
        EXPECT_EQ(font.glyph(0xDB)[y], 0xFF) << font.name << " row " << y;
        EXPECT_EQ(font.glyph(0xDC)[y], y >= half ? 0xFF : 0x00) << font.name << " row " << y;
        EXPECT_EQ(font.glyph(0xDD)[y], 0xF0) << font.name << " row " << y;
        EXPECT_EQ(font.glyph(0xDE)[y], 0x0F) << font.name << " row " << y;
        EXPECT_EQ(font.glyph(0xDF)[y], y < half ? 0xFF : 0x00) << font.name << " row " << y;
    }
    // The three shades darken in order.
    int shade[3] = {};
    for (int s = 0; s < 3; ++s) {
        // Lit pixels are summed over the whole cell for 0xB0, 0xB1 and 0xB2; only their order is
        // checked, not the exact densities.
        for (uint8_t row : font.glyph(0xB0 + s)) {
            shade[s] += pixel_count(row);
        }
    }
    EXPECT_LT(shade[0], shade[1]) << font.name;
    EXPECT_LT(shade[1], shade[2]) << font.name;
}

// Runs each TEST_P above once per font, with names ending in F8x8 and F8x14.
INSTANTIATE_TEST_SUITE_P(BothFonts, RomFont, ::testing::ValuesIn(fonts),
                         [](const auto& info) { return std::string("F") + info.param.name; });

TEST(RomFont8x8, LetterAIsAsDrawn) {
    const char* drawn[8] = {"..##....", ".####...", "##..##..", "##..##..",
                            "######..", "##..##..", "##..##..", "........"};
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(pc::rom_font_8x8['A' * 8 + y], bits(drawn[y])) << "row " << y;
    }
}

TEST(RomFont8x14, LetterAIsTheDrawingMadeTaller) {
    // Two blank rows, the apex, then the sides and the bar: the straight
    // rows of the drawing are the ones doubled.
    const char* drawn[14] = {"........", "........", "..##....", ".####...", "##..##..",
                             "##..##..", "##..##..", "######..", "##..##..", "##..##..",
                             "##..##..", "........", "........", "........"};
    // The two side rows above the bar and the two below it become three each, so the letter fills
    // rows 2 to 10, the span the capitals test expects.
    for (int y = 0; y < 14; ++y) {
        EXPECT_EQ(pc::rom_font_8x14['A' * 14 + y], bits(drawn[y])) << "row " << y;
    }
}

TEST(RomFont8x8, AccentedLettersShareTheirBaseLettersBody) {
    // e acute, a grave, u diaeresis: accent above, the plain letter below.
    const struct {
        int code;
        char base;
    } letters[] = {{0x82, 'e'}, {0x85, 'a'}, {0x81, 'u'}, {0x94, 'o'}, {0xA4, 'n'}};
    for (const auto& letter : letters) {
        // Rows 2 to 7 must match the base letter byte for byte. Row 1 is left unchecked, and row 0
        // has its own check after the loop.
        for (int y = 2; y < 8; ++y) {
            EXPECT_EQ(pc::rom_font_8x8[letter.code * 8 + y], pc::rom_font_8x8[letter.base * 8 + y])
                << "code " << letter.code << " row " << y;
        }
        EXPECT_NE(pc::rom_font_8x8[letter.code * 8], 0) << "code " << letter.code;
    }
}

} // namespace
