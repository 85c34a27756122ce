// Bitmap text on the planar screen: the adapter's 8 x 8 and 8 x 14 character
// generator fonts and one registered user font, possibly proportional. A glyph
// is drawn transparently: only its set pixels are written, one Map Mask per
// touched byte.

#include "modex.h"
#include "pc.h"
#include "xregs.h"

uint8_t FontDriverActive = 0;
uint8_t CharHeight = 0;
uint8_t CharWidth = 0;
const uint8_t* FontPtr = nullptr;
uint8_t FirstChar = 0;
const uint8_t* UserFontPtr = nullptr;
uint8_t UserChHeight = 0;
uint8_t UserChWidth = 0;
uint8_t UserFirstCh = 0;
const uint8_t* F8x8Ptr = nullptr;
const uint8_t* F8x14Ptr = nullptr;

namespace {

using namespace xregs;

constexpr uint16_t CHARACTER_CODES = 256; // glyphs of each adapter font
constexpr uint16_t USER_FONT_HEADER = 4;

struct Mirror {
    uint8_t bits[256];
};

constexpr Mirror make_mirror_table() {
    Mirror table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit))
                reversed = static_cast<uint8_t>(reversed | (0x80 >> bit));
        table.bits[i] = reversed;
    }
    return table;
}

// Entry i is i with its bits in reverse order: the adapter fonts keep the
// leftmost pixel in bit 7, the drawing wants it in bit 0.
constexpr Mirror MirrorTable = make_mirror_table();

// Set while an adapter font is current, null while the user font is.
const uint8_t* MirrorTableOffs = nullptr;

// Glyphs present in the current font and in the registered user font, counted
// from the first character code.
uint16_t CharCount = 0;
uint16_t UserChCount = 0;

uint16_t glyph_stride() {
    return CharWidth != 0 ? CharHeight : CharHeight + 1u;
}

// The glyph of Chr in the current font, or null when the font has none.
const uint8_t* glyph(uint8_t Chr) {
    if (FontPtr == nullptr || Chr < FirstChar)
        return nullptr;
    const uint16_t index = static_cast<uint16_t>(Chr - FirstChar);
    if (index >= CharCount)
        return nullptr;
    return FontPtr + index * glyph_stride();
}

// Advance width of Chr: the font's fixed width, else the byte after the
// glyph's rows; 0 for a code the proportional font lacks.
uint8_t advance_width(const uint8_t* g) {
    if (CharWidth != 0)
        return CharWidth;
    return g != nullptr ? g[CharHeight] : 0;
}

void make_adapter_font_current(const uint8_t* font, uint8_t height) {
    FontPtr = font;
    CharHeight = height;
    CharWidth = 8;
    FirstChar = 0;
    CharCount = font != nullptr ? CHARACTER_CODES : 0;
    MirrorTableOffs = MirrorTable.bits;
}

const uint8_t* bios_font(uint8_t selector) {
    REGS regs{};
    SREGS segs{};
    regs.x.ax = 0x1130;
    regs.h.bh = selector;
    int86x(0x10, &regs, &regs, &segs);
    return static_cast<const uint8_t*>(segs.es);
}

} // namespace

void x_text_init() {
    FontDriverActive = 1;
    F8x8Ptr = bios_font(0x03);
    F8x14Ptr = bios_font(0x02);
    // FirstChar goes back to 0 as well, so that a repeated call after the
    // user font was current leaves a consistent 8 x 8 font.
    make_adapter_font_current(F8x8Ptr, 8);
}

void x_set_font(uint16_t FontID) {
    switch (FontID) {
    case 1:
        make_adapter_font_current(F8x14Ptr, 14);
        break;
    case 2:
        FontPtr = UserFontPtr;
        CharHeight = UserChHeight;
        CharWidth = UserChWidth;
        FirstChar = UserFirstCh;
        CharCount = UserChCount;
        MirrorTableOffs = nullptr;
        break;
    default:
        make_adapter_font_current(F8x8Ptr, 8);
        break;
    }
}

void x_register_userfont(const uint8_t* FontToRegister, uint16_t FontBytes) {
    if (FontToRegister == nullptr) {
        UserFontPtr = nullptr;
        UserChCount = 0;
        return;
    }
    UserFontPtr = FontToRegister + USER_FONT_HEADER;
    UserFirstCh = FontToRegister[0];
    UserChHeight = FontToRegister[2];
    UserChWidth = FontToRegister[3];
    const uint16_t codes_from_first = static_cast<uint16_t>(CHARACTER_CODES - UserFirstCh);
    if (FontBytes == 0) {
        UserChCount = codes_from_first;
    } else {
        const uint16_t stride = UserChWidth != 0 ? UserChHeight : UserChHeight + 1u;
        const uint16_t data = FontBytes > USER_FONT_HEADER ? FontBytes - USER_FONT_HEADER : 0;
        const uint16_t glyphs = stride != 0 ? data / stride : codes_from_first;
        UserChCount = glyphs < codes_from_first ? glyphs : codes_from_first;
    }
}

uint8_t x_get_char_width(uint8_t Chr) {
    if (CharWidth != 0)
        return CharWidth;
    return advance_width(glyph(Chr));
}

uint8_t x_char_put(uint8_t Chr, int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color) {
    const uint8_t* g = glyph(Chr);
    if (g == nullptr)
        return advance_width(nullptr);

    uint16_t addr = video_offset(ScrnOffs, X, Y, ScrnLogicalByteWidth);
    const uint8_t shift = static_cast<uint8_t>(X & 3);
    const uint8_t colour = static_cast<uint8_t>(Color);
    for (uint8_t row = 0; row < CharHeight; ++row) {
        uint8_t bits = g[row];
        if (bits != 0) {
            if (MirrorTableOffs != nullptr)
                bits = MirrorTableOffs[bits];
            // Bit j is now the pixel j columns right of X; the shifted row
            // covers three bytes, one nibble (four planes) each.
            const uint16_t h = static_cast<uint16_t>(bits << shift);
            for (uint8_t k = 0; k < 3; ++k) {
                const uint8_t mask = static_cast<uint8_t>((h >> (4 * k)) & 0x0F);
                if (mask != 0) {
                    outpw(SC_INDEX, static_cast<uint16_t>(mask << 8 | MAP_MASK));
                    vmem_write(static_cast<uint16_t>(addr + k), colour);
                }
            }
        }
        addr = static_cast<uint16_t>(addr + ScrnLogicalByteWidth);
    }
    return advance_width(g);
}
