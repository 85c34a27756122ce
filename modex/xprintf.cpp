// Formatted text in the current font, with or without a filled background.

#include "modex.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Longer results are cut to the 99 characters the buffer holds.
constexpr int TEXT_BUFFER = 100;

void format_text(char (&text)[TEXT_BUFFER], const char* Format, va_list args) {
    // A negative result means the conversion failed and the buffer can't be relied on, so it is
    // emptied and the callers' loops draw nothing.
    if (std::vsnprintf(text, sizeof text, Format, args) < 0)
        text[0] = '\0';
}

} // namespace

void x_printf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color, const char* Format, ...) {
    char text[TEXT_BUFFER];
    va_list args;
    va_start(args, Format);
    format_text(text, Format, args);
    va_end(args);
    // Control codes such as newline get no special handling: each is looked up as a glyph, and Y
    // never changes.
    for (const char* p = text; *p != '\0'; ++p)
        X = static_cast<int16_t>(X + x_char_put(static_cast<uint8_t>(*p), X, Y, ScrnOffs, Color));
}

void x_bgprintf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t FgColor, uint16_t BgColor,
                const char* Format, ...) {
    char text[TEXT_BUFFER];
    va_list args;
    va_start(args, Format);
    format_text(text, Format, args);
    va_end(args);
    for (const char* p = text; *p != '\0'; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        const uint8_t w = x_get_char_width(c);
        // The fill must come first, since x_char_put writes only set pixels. EndX is exclusive: X
        // = 10 and w = 8 fill columns 10 to 17, and the next cell starts at 18. Width 0 fills
        // nothing.
        x_rect_fill(X, Y, static_cast<int16_t>(X + w), static_cast<int16_t>(Y + CharHeight),
                    ScrnOffs, BgColor);
        X = static_cast<int16_t>(X + x_char_put(c, X, Y, ScrnOffs, FgColor));
    }
}
