// Bitmap text of the Mode X library: the adapter fonts and a proportional user
// font drawn into the planes, advance widths, font selection, formatted text
// with and without background, the 100-byte cut and the bounds kept for codes
// a font does not hold.

#include "bios/romfont.h"
#include "xdraw_helpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace xdraw;

namespace {

// Draws a glyph into the model the way the screen should show it: set pixels
// only. Adapter fonts keep the leftmost pixel in bit 7, user fonts in bit 0.
void model_glyph(Planes& planes, uint16_t base, const uint8_t* rows, int height, bool bit7_left,
                 int x, int y, uint8_t colour) {
    // Columns past the eighth are not modelled: a glyph row is one byte, whatever advance width
    // the glyph has.
    for (int r = 0; r < height; ++r)
        for (int j = 0; j < 8; ++j) {
            // For j = 0 this gives 0x80 for an adapter font and 0x01 for a user font, so the user
            // row 0x0E inks columns 1, 2 and 3.
            const uint8_t bit = bit7_left ? 0x80 >> j : 1 << j;
            if (rows[r] & bit)
                pixel(planes, base, ScrnLogicalByteWidth, x + j, y + r) = colour;
        }
}

// The right and bottom edges are exclusive, so a cell is passed as x to x + width and cells that
// adjoin do not overlap.
void model_fill(Planes& planes, uint16_t base, int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixel(planes, base, ScrnLogicalByteWidth, x, y) = colour;
}

// A proportional user font of height 5 for the codes 'A', 'B', 'C'.
constexpr int USER_HEIGHT = 5;
// After the four header bytes (first code, a zero, height, width) each glyph takes its rows and
// then one byte of advance width. The header's width of 0 is what marks the font as proportional;
// a font with a fixed width has no width byte after its rows.
std::vector<uint8_t> proportional_font() {
    return {
        'A',  0x00, USER_HEIGHT, 0,             // header
        0x0E, 0x11, 0x1F,        0x11, 0x11, 6, // A
        0x03, 0x01, 0x03,        0x01, 0x03, 3, // B
        0xFF, 0x81, 0x81,        0x81, 0xFF, 9, // C: all eight columns
    };
}
// 'C' lies at 4 + 2 * 6 = 16. The result points at the glyph's first row, and element USER_HEIGHT
// of it is the advance width. There is no range check, so callers must stay within 'A' to 'C'.
const uint8_t* user_glyph(const std::vector<uint8_t>& font, char c) {
    return font.data() + 4 + (c - 'A') * (USER_HEIGHT + 1);
}

class XText : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_machine();
        ASSERT_EQ(x_set_mode(1, 320), 320);
        x_text_init();
    }
    void TearDown() override {
        // Leave no pointer into this test's font data behind.
        x_register_userfont(nullptr);
        // Registering alone does not change the current font, so this call is needed to take
        // FontPtr off the user font. It also puts F8x8Ptr back on the BIOS font after a test that
        // replaced it.
        x_text_init();
    }
};

TEST_F(XText, InitMakesTheBiosFontsKnownAndThe8x8Current) {
    EXPECT_EQ(FontDriverActive, 1);
    ASSERT_NE(F8x8Ptr, nullptr);
    ASSERT_NE(F8x14Ptr, nullptr);
    // Contents are compared rather than addresses, so the library's pointers may refer to a copy
    // of the tables.
    EXPECT_EQ(std::memcmp(F8x8Ptr, pc::rom_font_8x8, sizeof pc::rom_font_8x8), 0);
    EXPECT_EQ(std::memcmp(F8x14Ptr, pc::rom_font_8x14, sizeof pc::rom_font_8x14), 0);
    EXPECT_EQ(FontPtr, F8x8Ptr);
    EXPECT_EQ(CharHeight, 8);
    EXPECT_EQ(CharWidth, 8);
    EXPECT_EQ(FirstChar, 0);
}

struct AdapterCase {
    uint16_t font;
    int16_t x, y;
    uint16_t base;
    uint8_t chr;
};

TEST_F(XText, AdapterGlyphsLandOnTheirPixels) {
    // The x values 40 to 43 put the glyph on each of the four planes in turn. In the last case a
    // row is 80 bytes, so row 0 starts at 0xFFF0 and row 1 at 65520 + 80 - 65536 = 64.
    const AdapterCase cases[] = {
        {0, 40, 30, 0, 'A'},     {0, 41, 30, 0, 'g'},    {0, 42, 31, 0, 'W'}, {0, 43, 32, 0, 0xDB},
        {1, 40, 30, 0, 'A'},     {1, 41, 50, 0, 'y'},    {1, 42, 7, 0, '@'},  {1, 43, 100, 0, 0xB1},
        {1, 13, 20, 19200, 'Q'}, {0, 3, 0, 0xFFF0, 'M'}, // rows wrap past the end of the window
    };
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE("font " + std::to_string(c.font) + " char " + std::to_string(c.chr) + " at " +
                     std::to_string(c.x));
        x_set_font(c.font);
        const int height = c.font == 1 ? 14 : 8;
        const uint8_t* rom = c.font == 1 ? pc::rom_font_8x14 : pc::rom_font_8x8;
        // This both writes the pattern to video memory and returns a copy of it, so the model
        // starts from what the library will draw over. Stray writes and touched background pixels
        // then show up in the comparison.
        Planes expected = fill_background();
        model_glyph(expected, c.base, rom + c.chr * height, height, true, c.x, c.y, 0x09);

        Tracer tracer;
        // The colour is passed with a high byte set, while the model uses 0x09: only the low byte
        // may reach the screen.
        EXPECT_EQ(x_char_put(c.chr, c.x, c.y, c.base, 0x1209), 8);
        const TraceSummary s = tracer.finish();

        EXPECT_TRUE(same_planes(expected, snapshot()));
        EXPECT_EQ(s.reads, 0);
        int rows_with_ink = 0;
        for (int r = 0; r < height; ++r)
            rows_with_ink += rom[c.chr * height + r] != 0;
        // Eight pixels cover at most three bytes of four pixels: from x = 41 they run to 48 and
        // touch bytes 10, 11 and 12 of the row. Rows without ink are allowed no write at all.
        EXPECT_LE(s.writes.size(), static_cast<size_t>(3 * rows_with_ink));
        // One Map Mask setting goes with each memory write, and the loop below rejects writes that
        // would select no plane.
        EXPECT_EQ(static_cast<size_t>(s.map_mask_writes), s.writes.size());
        for (const MaskedWrite& w : s.writes)
            EXPECT_NE(w.map_mask, 0);
    }
}

TEST_F(XText, AdapterRowsAreMirroredLeftmostBitFirst) {
    // A made-up character generator table: glyph 1 has only its leftmost pixel.
    static uint8_t table[256 * 8] = {};
    table[1 * 8] = 0x80;
    F8x8Ptr = table;
    // The font is selected after the pointer was replaced, so that the made-up table becomes the
    // current one.
    x_set_font(0);
    Tracer tracer;
    x_char_put(1, 0, 0, 0, 5);
    x_char_put(1, 6, 1, 0, 5);
    const TraceSummary s = tracer.finish();
    // Pixel (0, 0) is plane 0 of byte 0, mask 0x01. Pixel (6, 1) is byte 80 + 6 / 4 = 81 on plane
    // 6 & 3 = 2, mask 0x04. An unmirrored row would put the ink seven columns further right.
    EXPECT_EQ(s.writes, (std::vector<MaskedWrite>{{0, 0x01, 5}, {81, 0x04, 5}}));
}

TEST_F(XText, UserFontRowSpreadsOverThreeBytes) {
    const std::vector<uint8_t> font = {'A', 0, 2, 0, 0xFF, 0x00, 9};
    x_register_userfont(font.data(), static_cast<uint16_t>(font.size()));
    x_set_font(2);
    Tracer tracer;
    EXPECT_EQ(x_char_put('A', 3, 10, 0, 7), 9);
    const TraceSummary s = tracer.finish();
    // Row 10 starts at byte 800. The eight pixels from x = 3 split into one on plane 3, four in
    // the next byte and three in the last, giving masks 0x08, 0x0F and 0x07. The second row is
    // blank and adds nothing, and the advance of 9 is independent of the eight columns drawn.
    EXPECT_EQ(s.writes, (std::vector<MaskedWrite>{{800, 0x08, 7}, {801, 0x0F, 7}, {802, 0x07, 7}}));
}

TEST_F(XText, BlankRowsAndBlankGlyphsTouchNothing) {
    Tracer tracer;
    // A blank glyph still returns its advance of 8, or spaces would vanish from formatted text.
    EXPECT_EQ(x_char_put(' ', 17, 9, 0, 3), 8);
    const TraceSummary s = tracer.finish();
    EXPECT_TRUE(s.writes.empty());
    EXPECT_EQ(s.map_mask_writes, 0);

    // The blank middle row of this glyph costs no video access.
    const std::vector<uint8_t> font = {'A', 0, 3, 0, 0x01, 0x00, 0x01, 4};
    x_register_userfont(font.data(), static_cast<uint16_t>(font.size()));
    x_set_font(2);
    Tracer second;
    x_char_put('A', 0, 0, 0, 3);
    // The third row lands at 2 * 80 = 160: skipping the blank row must still move the screen
    // position down by a row.
    EXPECT_EQ(second.finish().writes, (std::vector<MaskedWrite>{{0, 0x01, 3}, {160, 0x01, 3}}));
}

TEST_F(XText, FontSelection) {
    const std::vector<uint8_t> first = proportional_font();
    // This font has a fixed width of 4, so its single glyph is three rows with no width byte after
    // them.
    const std::vector<uint8_t> second = {'0', 0, 3, 4, 0x01, 0x01, 0x01};
    x_register_userfont(first.data(), static_cast<uint16_t>(first.size()));
    EXPECT_EQ(FontPtr, F8x8Ptr); // registering changes nothing current

    x_set_font(2);
    EXPECT_EQ(FontPtr, first.data() + 4);
    EXPECT_EQ(UserFontPtr, first.data() + 4);
    EXPECT_EQ(CharHeight, USER_HEIGHT);
    EXPECT_EQ(CharWidth, 0);
    EXPECT_EQ(FirstChar, 'A');

    x_register_userfont(second.data(), static_cast<uint16_t>(second.size()));
    EXPECT_EQ(UserFirstCh, '0');
    EXPECT_EQ(UserChHeight, 3);
    EXPECT_EQ(UserChWidth, 4);
    EXPECT_EQ(FontPtr, first.data() + 4) << "the first font stays current until selected again";
    // Width lookup must follow the current font, not the one last registered: the second font has
    // neither this code nor this width.
    EXPECT_EQ(x_get_char_width('B'), 3);
    x_set_font(2);
    EXPECT_EQ(FontPtr, second.data() + 4);
    EXPECT_EQ(x_get_char_width('0'), 4);

    x_set_font(1);
    EXPECT_EQ(FontPtr, F8x14Ptr);
    EXPECT_EQ(CharHeight, 14);
    EXPECT_EQ(CharWidth, 8);
    EXPECT_EQ(FirstChar, 0);

    x_set_font(2);
    // An unknown font number selects the 8 x 8 font. Starting from the user font makes the check
    // meaningful, since pointer, height, width and first code all have to change back.
    x_set_font(7);
    EXPECT_EQ(FontPtr, F8x8Ptr);
    EXPECT_EQ(CharHeight, 8);
    EXPECT_EQ(CharWidth, 8);
    EXPECT_EQ(FirstChar, 0);

    // A repeated initialisation while the user font is current gives a
    // consistent 8 x 8 font, first code included.
    x_set_font(2);
    x_text_init();
    EXPECT_EQ(FontPtr, F8x8Ptr);
    EXPECT_EQ(FirstChar, 0);
    EXPECT_EQ(CharWidth, 8);
}

TEST_F(XText, CharacterWidths) {
    for (uint16_t font : {0, 1}) {
        x_set_font(font);
        for (int c : {0, int{'A'}, 200, 255})
            EXPECT_EQ(x_get_char_width(static_cast<uint8_t>(c)), 8) << font << " " << c;
    }
    const std::vector<uint8_t> font = proportional_font();
    x_register_userfont(font.data(), static_cast<uint16_t>(font.size()));
    x_set_font(2);
    EXPECT_EQ(x_get_char_width('A'), 6);
    EXPECT_EQ(x_get_char_width('B'), 3);
    EXPECT_EQ(x_get_char_width('C'), 9);

    const std::vector<uint8_t> fixed = {'A', 0, 1, 5, 0x1F, 0x1F};
    x_register_userfont(fixed.data(), static_cast<uint16_t>(fixed.size()));
    x_set_font(2);
    // With a fixed width, codes the font does not hold report that width too; only a proportional
    // font answers 0 for them.
    for (int c : {int{'A'}, int{'B'}, 0, 255})
        EXPECT_EQ(x_get_char_width(static_cast<uint8_t>(c)), 5);
}

TEST_F(XText, CodesOutsideTheUserFontDrawNothing) {
    // The font lies in a buffer of its exact size: the sanitizer build sees any
    // read past its last glyph.
    const std::vector<uint8_t> font = proportional_font();
    // The 22 bytes hold (22 - 4) / 6 = 3 glyphs, so 'D' is the first code past the end. A length
    // of 0 gives no upper bound to test against, so only codes below 'A' are tried with it.
    for (uint16_t length : {static_cast<uint16_t>(font.size()), uint16_t{0}}) {
        SCOPED_TRACE(length);
        x_register_userfont(font.data(), length);
        x_set_font(2);
        std::vector<uint8_t> outside = {'@', ' ', 0};
        if (length != 0)
            outside.insert(outside.end(), {'D', 'Z', 255});
        for (uint8_t c : outside) {
            Tracer tracer;
            EXPECT_EQ(x_get_char_width(c), 0) << int(c);
            EXPECT_EQ(x_char_put(c, 20, 20, 0, 4), 0) << int(c);
            EXPECT_TRUE(tracer.finish().writes.empty()) << int(c);
        }
    }
    // Too short to hold even one glyph.
    const std::vector<uint8_t> header_only = {'A', 0, 5, 0};
    // The length leaves no room for a glyph after the header, so the background variant must not
    // fill any cells either.
    x_register_userfont(header_only.data(), static_cast<uint16_t>(header_only.size()));
    x_set_font(2);
    Tracer tracer;
    x_printf(0, 0, 0, 4, "ABC");
    x_bgprintf(0, 20, 0, 4, 5, "ABC");
    EXPECT_TRUE(tracer.finish().writes.empty());
}

TEST_F(XText, PrintfAdvancesByEachGlyphsWidth) {
    const std::vector<uint8_t> font = proportional_font();
    x_register_userfont(font.data(), static_cast<uint16_t>(font.size()));
    x_set_font(2);
    Planes expected = fill_background();
    int x = 10;
    // The widths 6, 6, 3, 9 and 6 put the glyphs at x = 10, 16, 22, 25 and 34. The call below
    // builds the same string from three arguments.
    for (char c : std::string("AABCA")) {
        model_glyph(expected, 0, user_glyph(font, c), USER_HEIGHT, false, x, 50, 0x21);
        x += user_glyph(font, c)[USER_HEIGHT];
    }
    x_printf(10, 50, 0, 0x21, "%s%c%s", "AA", 'B', "CA");
    EXPECT_TRUE(same_planes(expected, snapshot()));
}

TEST_F(XText, PrintfFormatsAndDrawsEveryByteInTheAdapterFont) {
    x_set_font(1);
    const std::string text = "x=42 \n-7 ok";
    Planes expected = fill_background();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        model_glyph(expected, 19200, pc::rom_font_8x14 + c * 14, 14, true,
                    5 + static_cast<int>(i) * 8, 60, 0x0C);
    }
    // The newline is no line break: byte 10 is drawn as a glyph of the adapter font and advances 8
    // pixels like the others.
    x_printf(5, 60, 19200, 0x30C, "x=%d %c%d %s", 42, '\n', -7, "ok");
    EXPECT_TRUE(same_planes(expected, snapshot()));
}

TEST_F(XText, BgprintfFillsEachCellBeforeItsGlyph) {
    const std::vector<uint8_t> font = proportional_font();
    x_register_userfont(font.data(), static_cast<uint16_t>(font.size()));
    struct Case {
        uint16_t font_id;
        const char* text;
    };
    for (const Case& c : {Case{1, "Hi 7"}, Case{0, "Ab"}, Case{2, "CAB"}}) {
        SCOPED_TRACE(c.text);
        x_set_font(c.font_id);
        Planes expected = fill_background();
        int x = 7;
        for (const char* p = c.text; *p; ++p) {
            const auto ch = static_cast<uint8_t>(*p);
            int width = 8;
            if (c.font_id == 2) {
                const uint8_t* g = user_glyph(font, *p);
                width = g[USER_HEIGHT];
                // The fill must come before the glyph, as it covers the whole cell. For 'C' the
                // cell is 9 wide and the glyph 8, so the ninth column shows background only.
                model_fill(expected, 0, x, 33, x + width, 33 + USER_HEIGHT, 0x02);
                model_glyph(expected, 0, g, USER_HEIGHT, false, x, 33, 0x0F);
            } else {
                const int h = c.font_id == 1 ? 14 : 8;
                const uint8_t* rom = c.font_id == 1 ? pc::rom_font_8x14 : pc::rom_font_8x8;
                model_fill(expected, 0, x, 33, x + 8, 33 + h, 0x02);
                model_glyph(expected, 0, rom + ch * h, h, true, x, 33, 0x0F);
            }
            x += width;
        }
        // Both colours carry a high byte that must be dropped, leaving 0x0F on 0x02.
        x_bgprintf(7, 33, 0, 0x10F, 0x102, "%s", c.text);
        EXPECT_TRUE(same_planes(expected, snapshot()));
    }
}

TEST_F(XText, LongResultsAreCutToTheBuffer) {
    // A screen wide enough that 99 glyphs of 8 pixels fit on one row.
    ASSERT_EQ(x_set_mode(1, 1024), 1024);
    x_text_init();
    const std::string fifty(50, '#');
    const std::string hundred(100, '%');
    Planes expected = fill_background();
    // The 100-byte buffer keeps one byte for the terminator, so 99 characters remain: 50 of '#'
    // and 49 of '%'. They end at x = 792, within the row of 1024. The '%' characters arrive as
    // arguments and must be drawn as they are, not read as format codes.
    for (int i = 0; i < 99; ++i) {
        const uint8_t c = i < 50 ? '#' : '%';
        model_glyph(expected, 0, pc::rom_font_8x8 + c * 8, 8, true, i * 8, 10, 0x07);
        model_fill(expected, 0, i * 8, 30, i * 8 + 8, 38, 0x02);
        model_glyph(expected, 0, pc::rom_font_8x8 + c * 8, 8, true, i * 8, 30, 0x07);
    }
    x_printf(0, 10, 0, 7, "%s%s", fifty.c_str(), hundred.c_str());
    // This result would be 200 bytes long against 150 above, and both must be cut at the same
    // place.
    x_bgprintf(0, 30, 0, 7, 2, "%s%s%s", fifty.c_str(), hundred.c_str(), fifty.c_str());
    EXPECT_TRUE(same_planes(expected, snapshot()));
}

TEST_F(XText, TextShowsOnTheRenderedScreenOfThePaletteUtilitysMode) {
    ASSERT_EQ(x_set_mode(11, 94), 376);
    x_text_init();
    x_set_font(1);
    x_printf(101, 200, 0, 15, "%d", 8);
    pc::Frame frame;
    vga().render(frame);
    ASSERT_EQ(frame.width, 376);
    ASSERT_EQ(frame.height, 564);
    // Nothing is drawn at the top left corner, so its colour serves as the background reference.
    const uint32_t black = frame.at(0, 0);
    int inked = 0;
    for (int r = 0; r < 14; ++r)
        for (int j = 0; j < 8; ++j) {
            const bool set = pc::rom_font_8x14['8' * 14 + r] & (0x80 >> j);
            inked += set;
            // The check works in both directions: inked pixels must differ from the background and
            // the others must equal it.
            EXPECT_EQ(frame.at(101 + j, 200 + r) != black, set) << j << "," << r;
        }
    // Without this, an empty glyph in the table would let the loop pass with nothing on the
    // screen.
    EXPECT_GT(inked, 10);
}

// Runs in a process of its own, where no font was ever set up.
TEST(XTextFresh, NothingIsDrawnBeforeInitOrWithoutAUserFont) {
    // The threadsafe style starts the test program anew for the child, so its globals are not
    // inherited from tests that already set up fonts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only through its exit status, so the two sums of advances and widths
    // and the empty write list are folded into a 0 or 1.
    EXPECT_EXIT(
        {
            reset_machine();
            x_set_mode(1, 320);
            Tracer tracer;
            const int before_init = x_char_put('A', 10, 10, 0, 3) + x_get_char_width('A');
            x_printf(0, 0, 0, 3, "text %d", 1);
            x_bgprintf(0, 20, 0, 3, 4, "text");
            x_text_init();
            x_set_font(2); // nothing registered
            const int no_user_font = x_char_put('A', 10, 10, 0, 3) + x_get_char_width('B');
            x_printf(0, 0, 0, 3, "more");
            x_bgprintf(0, 20, 0, 3, 4, "more");
            const bool nothing = tracer.finish().writes.empty();
            std::exit(nothing && before_init == 0 && no_user_font == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
