/*
 * Reads and writes palettes of several formats by way of one structure in memory, PalData. The
 * table pal_formats gives each format its names, extensions, recognising test, reader, writer and
 * size limit, and pal_detect, pal_read and pal_write work through it. Each reader first clears the
 * palette, then fills it, or returns false with a message, perhaps leaving some colours behind.
 * Components are stored as the file has them, with their width in `bits`, and are converted only
 * when a writer asks for them. Errors inside libpng come back by longjmp to the function that
 * called it.
 */
#include "palconv_formats.h"

#include "pcx.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <png.h>
#include <string_view>

// Converts on the way out only, so 8-bit values going to an 8-bit format pass unchanged. `entry`
// must be 0 to 255; entries past `count` read as black, because pal_clear zeroes the whole table.
uint8_t pal_component8(const PalData& pal, int entry, int c) {
    uint8_t v = pal.rgb[3 * entry + c];
    return pal.bits == 6 ? pal_to8(v) : v;
}

// The counterpart for PGR output: values that came in with 6 bits go out as they were, without a
// trip through 8 bits.
uint8_t pal_component6(const PalData& pal, int entry, int c) {
    uint8_t v = pal.rgb[3 * entry + c];
    return pal.bits == 6 ? v : pal_to6(v);
}

// Sets the defaults the readers build on: 8-bit values, which only pal_read_pgr changes, and -1
// columns for "not given", since 0 is a count a file may state. Names are emptied too, so nothing
// of an earlier palette shows through.
void pal_clear(PalData& pal) {
    std::memset(pal.rgb, 0, sizeof pal.rgb);
    pal.count = 0;
    pal.bits = 8;
    pal.columns = -1;
    pal.name.clear();
    for (std::string& n : pal.colour_names)
        n.clear();
}

// Makes a name fit on one line of a text palette: control characters become blanks and blanks at
// the ends go, so "\tDark\nred " becomes "Dark red". The cast to unsigned keeps bytes of 80h and
// up, such as UTF-8 letters, from counting as negative and so below 20h.
std::string pal_clean_name(const std::string& name) {
    std::string clean = name;
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    size_t first = clean.find_first_not_of(' ');
    // A name of nothing but blanks has no first character to cut from, and counts as no name.
    if (first == std::string::npos)
        return "";
    return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

// Adds one colour of 8-bit components; false past the 256th.
static bool add8(PalData& pal, unsigned r, unsigned g, unsigned b) {
    // Tested before the write, since the table has room for 256 entries. Callers that have already
    // checked their count against that limit ignore the result.
    if (pal.count == PAL_MAX_COLOURS)
        return false;
    uint8_t* e = &pal.rgb[pal.count * 3];
    e[0] = static_cast<uint8_t>(r);
    e[1] = static_cast<uint8_t>(g);
    e[2] = static_cast<uint8_t>(b);
    ++pal.count;
    return true;
}

// Returns false whatever the message, so that a reader can report and leave in one statement.
static bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

static const char* const TOO_MANY = "more than 256 colours; the kit's palettes hold 256";
static const char* const NO_COLOURS = "no colours in it";
static const char* const TOO_LARGE = "larger than 1 MiB, more than any palette of text holds";

// ---- PGR / raw 6-bit ---------------------------------------------------------------------

bool pal_read_pgr(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    // Only too short a file is refused; bytes after the first 768 are ignored.
    if (size < PAL_SIZE)
        return fail(error, "a PGR palette is 768 bytes, this file has " + std::to_string(size));
    // Keeps 8-bit tables from passing as PGR. The message names the colour, not the byte: byte 100
    // belongs to entry 33.
    for (size_t i = 0; i < PAL_SIZE; ++i)
        if (data[i] > 63)
            return fail(error, "entry " + std::to_string(i / 3) + " holds " +
                                   std::to_string(data[i]) +
                                   ", above 63: not a palette of 6-bit values");
    std::memcpy(pal.rgb, data, PAL_SIZE);
    // A PGR states no count, so all 256 entries are in use, black ones included.
    pal.count = PAL_MAX_COLOURS;
    pal.bits = 6;
    return true;
}

// ---- Text formats ------------------------------------------------------------------------

// The lines of a text file one at a time, without their line ends (LF or
// CR LF) and without a UTF-8 byte order mark in front; `number` counts from 0.
namespace {
// Copies nothing: the lines handed out are views into the caller's bytes and last only as long as
// those do.
struct TextLines {
    std::string_view rest;
    size_t number = 0;
    bool started = false;
    TextLines(const uint8_t* data, size_t size) : rest(reinterpret_cast<const char*>(data), size) {
        if (rest.substr(0, 3) == "\xEF\xBB\xBF")
            rest.remove_prefix(3);
    }
    bool next(std::string_view& line) {
        if (rest.empty())
            return false;
        // Adds 0 on the first call and 1 on each later one, so `number` is the index of the line
        // just handed out, as line_error expects.
        number += started;
        started = true;
        size_t end = rest.find('\n');
        // Without a line end `end` is npos and the line is all that is left. A line end at the
        // very end of the file yields no empty line after it: "a\nb\n" gives two lines.
        line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }
};
} // namespace

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

static std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next word of `s` (taken off it), separated by blanks.
static std::string_view next_word(std::string_view& s) {
    // Blanks in front are dropped first, so from " 12 34" comes "12", with " 34" left over. An
    // empty word means that nothing is left.
    s = trim(s);
    size_t end = 0;
    while (end < s.size() && !is_blank(s[end]))
        ++end;
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// A decimal number 0..`max`; false for anything else.
static bool parse_number(std::string_view word, unsigned max, unsigned& value) {
    // Six digits at most keep the sum within an unsigned, so `max` can be tested at the end. Signs
    // and blanks are refused as non-digits. After a false return `value` must not be used.
    if (word.empty() || word.size() > 6)
        return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= max;
}

static std::string line_error(size_t line, const std::string& message) {
    return "line " + std::to_string(line + 1) + ": " + message;
}

// `count` numbers 0..255 from the front of `s`.
static bool parse_components(std::string_view& s, int count, unsigned* values) {
    // What follows the numbers stays in `s`: pal_read_gpl takes it as the colour's name,
    // pal_read_jasc looks there for an alpha value.
    for (int i = 0; i < count; ++i)
        if (!parse_number(next_word(s), 255, values[i]))
            return false;
    return true;
}

static bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool pal_read_gpl(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size > PAL_TEXT_MAX)
        return fail(error, TOO_LARGE);
    TextLines lines(data, size);
    std::string_view line;
    if (!lines.next(line) || trim(line) != "GIMP Palette")
        return fail(error, "not a GIMP palette: the first line is not \"GIMP Palette\"");
    int channels = 3; // Aseprite writes an alpha column after "Channels: RGBA"
    while (lines.next(line)) {
        const size_t n = lines.number;
        line = trim(line);
        // Blank lines and comments are skipped here, before the keywords and colours are looked
        // for, and may stand anywhere after the first line.
        if (line.empty() || line[0] == '#')
            continue;
        if (starts_with(line, "Name:")) {
            pal.name = pal_clean_name(std::string(line.substr(5)));
            continue;
        }
        if (starts_with(line, "Columns:")) {
            // A count GIMP would not take is not worth refusing the file for.
            unsigned columns;
            // A count that is refused, such as 300, leaves `columns` as it was; if none was ever
            // accepted, write_gpl writes 16.
            if (parse_number(trim(line.substr(8)), 256, columns))
                pal.columns = static_cast<int>(columns);
            continue;
        }
        if (starts_with(line, "Channels:")) {
            std::string_view kind = trim(line.substr(9));
            if (kind != "RGB" && kind != "RGBA")
                return fail(error, line_error(n, "channels must be RGB or RGBA"));
            // The alpha value is checked but not kept. Were it not counted here, "255 0 0 255 Red"
            // would give a colour named "255 Red".
            channels = kind == "RGB" ? 3 : 4;
            continue;
        }
        unsigned c[4];
        if (!parse_components(line, channels, c))
            return fail(error,
                        line_error(n, channels == 3 ? "expected a colour: R G B, each 0-255"
                                                    : "expected a colour: R G B A, each 0-255"));
        if (!add8(pal, c[0], c[1], c[2]))
            return fail(error, line_error(n, TOO_MANY));
        // parse_components has taken the numbers off the line, so "255 0 0 Red" leaves "Red". add8
        // has already counted the colour, hence the index one lower.
        pal.colour_names[pal.count - 1] = pal_clean_name(std::string(line));
    }
    if (pal.count == 0)
        return fail(error, NO_COLOURS);
    return true;
}

bool pal_read_jasc(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size > PAL_TEXT_MAX)
        return fail(error, TOO_LARGE);
    TextLines lines(data, size);
    std::string_view line;
    if (!lines.next(line) || trim(line) != "JASC-PAL")
        return fail(error, "not a JASC-PAL palette: the first line is not \"JASC-PAL\"");
    if (!lines.next(line) || trim(line) != "0100")
        return fail(error, line_error(1, "expected the version 0100"));
    unsigned count = 0;
    // Parsed with a limit far above 256, so that a count of 300 is reported as too many colours
    // rather than as no number at all.
    if (!lines.next(line) || !parse_number(trim(line), 99999, count))
        return fail(error, line_error(2, "expected the number of colours"));
    if (count == 0)
        return fail(error, line_error(2, NO_COLOURS));
    if (count > PAL_MAX_COLOURS)
        return fail(error, line_error(2, TOO_MANY));
    // `n` is the line's index in the file: three header lines come first, so colour 0 is on index
    // 3, and n - 3 colours were read when the file ends early.
    for (size_t n = 3; n < 3 + count; ++n) {
        if (!lines.next(line))
            return fail(error, "cut short: " + std::to_string(count) + " colours announced, " +
                                   std::to_string(n - 3) + " given");
        unsigned c[4];
        if (!parse_components(line, 3, c))
            return fail(error, line_error(n, "expected a colour: R G B, each 0-255"));
        std::string_view alpha = next_word(line); // some writers add one
        // One more number is let through and dropped; anything else after the three components, or
        // after that number, is an error.
        if ((!alpha.empty() && !parse_number(alpha, 255, c[3])) || !trim(line).empty())
            return fail(error, line_error(n, "expected a colour: R G B, each 0-255"));
        // The result can be ignored, because the count was checked against 256 above.
        add8(pal, c[0], c[1], c[2]);
    }
    // Blank lines may follow the last colour, but not stand between colours, where
    // parse_components would fail on them.
    while (lines.next(line))
        if (!trim(line).empty())
            return fail(error, line_error(lines.number, "more colours than the " +
                                                            std::to_string(count) + " announced"));
    return true;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "RRGGBB" or "#RRGGBB".
static bool parse_hex_colour(std::string_view s, unsigned* c) {
    // The length is tested after the "#" is gone, so "#ff8000" and "ff8000" both give 255, 128, 0,
    // while three-digit and eight-digit forms are refused.
    if (!s.empty() && s[0] == '#')
        s.remove_prefix(1);
    if (s.size() != 6)
        return false;
    for (int i = 0; i < 3; ++i) {
        int high = hex_digit(s[2 * i]), low = hex_digit(s[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        c[i] = static_cast<unsigned>(high * 16 + low);
    }
    return true;
}

bool pal_read_hex(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size > PAL_TEXT_MAX)
        return fail(error, TOO_LARGE);
    TextLines lines(data, size);
    std::string_view line;
    // Every line that is not blank must be a colour; there is no header or comment to skip, and
    // "#" is only the prefix of a colour.
    while (lines.next(line)) {
        const size_t n = lines.number;
        line = trim(line);
        if (line.empty())
            continue;
        unsigned c[3];
        if (!parse_hex_colour(line, c))
            return fail(error, line_error(n, "expected a colour RRGGBB in hexadecimal"));
        if (!add8(pal, c[0], c[1], c[2]))
            return fail(error, line_error(n, TOO_MANY));
    }
    if (pal.count == 0)
        return fail(error, NO_COLOURS);
    return true;
}

// ---- Binary formats ----------------------------------------------------------------------

static uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift: as an int, a value of 80h or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
static unsigned le16(const uint8_t* p) {
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

bool pal_read_riff(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "PAL ", 4) != 0)
        return fail(error, "not a RIFF palette: it does not begin with \"RIFF\" and \"PAL \"");
    // The size in the RIFF header is often wrong; the chunks are bounded by
    // the file itself.
    size_t at = 12;
    // Asks for a whole chunk header, eight bytes, which also keeps the subtractions size - at - 8
    // below from wrapping.
    while (at + 8 <= size) {
        size_t length = le32(data + at + 4);
        if (std::memcmp(data + at, "data", 4) == 0) {
            if (length < 4 || length > size - at - 8)
                return fail(error, "the data chunk is cut short");
            const uint8_t* chunk = data + at + 8;
            // The chunk begins with two bytes of version, which are not checked; the count follows
            // them, low byte first.
            unsigned count = le16(chunk + 2);
            if (count == 0)
                return fail(error, NO_COLOURS);
            if (count > PAL_MAX_COLOURS)
                return fail(error, TOO_MANY);
            // Four bytes of version and count and four for each colour: 256 colours need 1028. A
            // longer chunk is accepted and its rest ignored.
            if (length < 4 + 4 * static_cast<size_t>(count))
                return fail(error, "the data chunk is too short for its " + std::to_string(count) +
                                       " colours");
            for (unsigned i = 0; i < count; ++i) {
                const uint8_t* e = chunk + 4 + 4 * i; // red, green, blue, flags
                add8(pal, e[0], e[1], e[2]);
            }
            return true;
        }
        // Tested before moving on, so a false length ends the search instead of carrying `at` far
        // past the file.
        if (length > size - at - 8)
            break;
        // A chunk of 5 bytes moves on by 8 + 5 + 1 = 14. Each step is at least eight bytes, so the
        // loop ends even on chunks of length 0.
        at += 8 + length + (length & 1); // chunks are padded to even sizes
    }
    return fail(error, "no data chunk in the RIFF palette");
}

bool pal_read_act(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size != PAL_SIZE && size != PAL_SIZE + 4)
        return fail(error, "an Adobe colour table is 768 or 772 bytes, this file has " +
                               std::to_string(size));
    unsigned count = PAL_MAX_COLOURS;
    if (size == PAL_SIZE + 4) { // the trailer: colours in use, then a transparent index
        // High byte first here, unlike in RIFF: the bytes 01 00 mean 256. The transparent index in
        // the last two bytes is not used.
        count = static_cast<unsigned>(data[PAL_SIZE] << 8 | data[PAL_SIZE + 1]);
        if (count == 0)
            return fail(error, NO_COLOURS);
        if (count > PAL_MAX_COLOURS)
            return fail(error, "the trailer gives " + std::to_string(count) +
                                   " colours; a table holds 256");
    }
    // Only the colours in use are taken; the table's other entries stay black.
    for (unsigned i = 0; i < count; ++i)
        add8(pal, data[3 * i], data[3 * i + 1], data[3 * i + 2]);
    return true;
}

// ---- PNG ---------------------------------------------------------------------------------

namespace {
// Serves libpng in two ways: as the bytes to read, with `at` never past `size`, and as the place
// where png_fail leaves its message. write_png uses it for the message alone.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
    std::string message;
};
struct PngSink {
    std::vector<uint8_t> bytes;
};
} // namespace

// libpng does not expect its error handler to return. The message is copied first, since the jump
// abandons the calls it came from, then control goes back to the setjmp of the reader or writer.
static void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
// Warnings are dropped: they do not stop the decoding, and only errors become messages.
static void png_ignore(png_structp, png_const_charp) {}

static void png_read_memory(png_structp png, png_bytep out, size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error jumps away, so the copy below runs only when all the bytes asked for are there.
    if (length > src->size - src->at)
        png_error(png, "the file is cut short");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

// Images larger than this are not palettes, and would only cost time.
constexpr uint32_t PNG_MAX_SIDE = 16384;
// Equal to 4096 x 4096. The limit on the sides alone would still let 16384 x 16384 through, 16
// times as many pixels.
constexpr uint64_t PNG_MAX_PIXELS = 16u << 20;
constexpr size_t PNG_MAX_CHUNK = 1u << 20; // but the image data, which is streamed

bool pal_read_png(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return fail(error, "not a PNG image");
    // `src`, `image` and `seen` are declared ahead of setjmp on purpose: a longjmp must not pass
    // over the destructor of an object created after it. Keep new objects with destructors up here
    // as well.
    PngSource src{data, size, 0, {}};
    // Left unset, so that only the rows decoded take memory.
    std::unique_ptr<uint8_t[]> image;
    std::vector<uint8_t> seen;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_fail, png_ignore);
    if (!png)
        return fail(error, "out of memory");
    png_infop info = png_create_info_struct(png);
    // From here on an error in any libpng call, or a png_error of this function, lands in this
    // branch, which frees libpng's structures and reports the stored message.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(error, "a damaged PNG image: " + src.message);
    }
    png_set_read_fn(png, &src, png_read_memory);
    png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
    // Nothing but the image and its palette matters here: the text, profile
    // and suggested-palette chunks are skipped unread, a chunk longer than
    // any of those could be fails at once rather than as a "benign" error
    // that goes on to allocate it, and so does every other benign error.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, PNG_MAX_CHUNK);
    png_set_chunk_cache_max(png, 64);
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<uint64_t>(width) * height > PNG_MAX_PIXELS)
        png_error(png, "too large for a palette image");
    // The two kinds give different orders: an indexed image gives its colour table as it stands,
    // unused and repeated entries included, while any other gives each distinct colour once, in
    // the order met from the top left.
    bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_colorp plte = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &plte, &count))
            png_error(png, "an indexed image without a palette");
        for (int i = 0; i < count && i < PAL_MAX_COLOURS; ++i)
            add8(pal, plte[i].red, plte[i].green, plte[i].blue);
        // libpng limits PLTE to 256 entries; a colour table needs none else.
    } else {
        // Together these turn grey, 16-bit and transparent images into three bytes a pixel, which
        // the scan below counts on with 3 * x. They must be set before png_read_update_info, so
        // that the row size includes them.
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_strip_alpha(png);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    // An interlaced image is whole only after its last pass; the raster order
    // of its colours needs all of it. Others are taken a row at a time.
    bool whole = passes > 1;
    image.reset(new uint8_t[row_bytes * (whole ? height : 1)]);
    // 2^24 colours at eight to a byte take 2^21 bytes, 2 MiB. An indexed image does not need the
    // map.
    if (!indexed)
        seen.assign(1u << 21, 0); // a bit for each 8-bit colour
    bool too_many = false;
    for (int pass = 0; pass < passes && !too_many; ++pass)
        for (png_uint_32 y = 0; y < height && !too_many; ++y) {
            // Without interlacing each row overwrites the one before it in the same buffer.
            uint8_t* row = image.get() + (whole ? y * row_bytes : 0);
            // Rows of an indexed image are decoded too, though not looked at, so that damage in
            // the image data still refuses the file.
            png_read_row(png, row, nullptr);
            // Earlier passes of an interlaced image only fill the buffer. In the last pass each
            // row is complete once it has been read and can be scanned at once.
            if (indexed || (whole && pass + 1 < passes))
                continue;
            for (png_uint_32 x = 0; x < width && !too_many; ++x) {
                const uint8_t* p = row + 3 * x;
                // For 255, 128, 0 the key is FF8000h, which is bit 0 of byte 1FF000h in `seen`.
                const uint32_t key = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
                const uint8_t bit = static_cast<uint8_t>(1u << (key & 7));
                if (seen[key >> 3] & bit)
                    continue;
                seen[key >> 3] |= bit;
                // Becomes true at the 257th distinct colour and ends all three loops, so a
                // photograph is given up early.
                too_many = !add8(pal, p[0], p[1], p[2]);
            }
        }
    if (!too_many)
        png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (too_many)
        return fail(error, "more than 256 colours; reduce them first");
    if (pal.count == 0)
        return fail(error, NO_COLOURS);
    return true;
}

// ---- PCX ---------------------------------------------------------------------------------

// The palette of a 256-colour PCX: 8 bits a pixel in one plane, and the
// marker byte in front of the last 768 bytes.
static bool pcx_has_palette(const uint8_t* data, size_t size) {
    // Room for the header, the marker and the palette, so that the index of the marker below
    // cannot wrap.
    if (size < PCX_HEADER_SIZE + 1 + PAL_SIZE)
        return false;
    const PcxHeader h = pcx_parse_header(data);
    // The marker byte alone could be image data by chance, so the header has to fit as well. In a
    // file of 2000 bytes the marker is byte 1231 and the palette runs from 1232 to 1999.
    return h.manufacturer == PCX_MANUFACTURER && h.version <= 5 && h.encoding <= PCX_RLE_ENCODING &&
           h.bits_per_pixel == 8 && h.planes == 1 &&
           data[size - PAL_SIZE - 1] == PCX_PALETTE_MARKER;
}

bool pal_read_pcx(const uint8_t* data, size_t size, PalData& pal, std::string& error) {
    pal_clear(pal);
    // Tests in steps what pcx_has_palette tests at once, because a file that got here by its
    // extension should be told what it lacks. The image itself is never decoded.
    if (size < PCX_HEADER_SIZE || data[0] != PCX_MANUFACTURER)
        return fail(error, "not a PCX image");
    const PcxHeader h = pcx_parse_header(data);
    if (h.bits_per_pixel != 8 || h.planes != 1)
        return fail(error, "an image of " + std::to_string(h.bits_per_pixel) + " bits in " +
                               std::to_string(h.planes) +
                               " planes; only a 256-colour PCX (8 bits, one plane) holds a "
                               "palette of 256 colours");
    if (size < PCX_HEADER_SIZE + 1 + PAL_SIZE || data[size - PAL_SIZE - 1] != PCX_PALETTE_MARKER)
        return fail(error, "no 256-colour palette at its end (the byte 0Ch in front of the last "
                           "768 bytes)");
    // These are 8-bit values, as pal_clear has already set `bits`.
    std::memcpy(pal.rgb, data + size - PAL_SIZE, PAL_SIZE);
    pal.count = PAL_MAX_COLOURS;
    return true;
}

bool pal_read(PalFormat format, const uint8_t* data, size_t size, PalData& pal,
              std::string& error) {
    // The palette is cleared here too, so a caller finds it empty after this failure.
    if (format >= PAL_NONE) {
        pal_clear(pal);
        return fail(error, "no format to read");
    }
    // Every row of the table has a reader, so there is no test for null as there is for the writer
    // in pal_write.
    return pal_formats[format].read(data, size, pal, error);
}

// ---- Writers -----------------------------------------------------------------------------

static void append(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Low byte first whatever the host's own order: 1040 is written as 10 04 00 00 in hexadecimal.
static void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes all 256 entries, black past `count`. The unnamed flag is `strip`, which only write_png
// uses but which all writers take, to fit the table.
static std::vector<uint8_t> write_pgr(const PalData& pal, bool) {
    std::vector<uint8_t> out(PAL_SIZE);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        out[i] = pal_component6(pal, static_cast<int>(i / 3), static_cast<int>(i % 3));
    return out;
}

static std::vector<uint8_t> write_gpl(const PalData& pal, bool) {
    std::vector<uint8_t> out;
    // Names are cleaned again on the way out, since a line end inside one would split the line and
    // spoil the file.
    std::string name = pal_clean_name(pal.name);
    append(out, "GIMP Palette\nName: " + (name.empty() ? "palette" : name) +
                    "\nColumns: " + std::to_string(pal.columns >= 0 ? pal.columns : 16) + "\n#\n");
    char line[32];
    for (int i = 0; i < pal.count; ++i) {
        snprintf(line, sizeof line, "%3d %3d %3d\t", pal_component8(pal, i, 0),
                 pal_component8(pal, i, 1), pal_component8(pal, i, 2));
        std::string colour = pal_clean_name(pal.colour_names[i]);
        // The tab ends the numbers and the name follows. A colour without a name gets its index,
        // such as "Index 5".
        append(out, line + (colour.empty() ? "Index " + std::to_string(i) : colour) + "\n");
    }
    return out;
}

static std::vector<uint8_t> write_jasc(const PalData& pal, bool) {
    std::vector<uint8_t> out; // as Paint Shop Pro writes it, with CR LF
    append(out, "JASC-PAL\r\n0100\r\n" + std::to_string(pal.count) + "\r\n");
    for (int i = 0; i < pal.count; ++i)
        append(out, std::to_string(pal_component8(pal, i, 0)) + " " +
                        std::to_string(pal_component8(pal, i, 1)) + " " +
                        std::to_string(pal_component8(pal, i, 2)) + "\r\n");
    return out;
}

static std::vector<uint8_t> write_riff(const PalData& pal, bool) {
    std::vector<uint8_t> out;
    // For 256 colours this is 4 + 4 * 256 = 1028. It is even for any count, so the chunk needs no
    // padding byte.
    uint32_t data_size = 4 + 4 * static_cast<uint32_t>(pal.count);
    append(out, "RIFF");
    // The RIFF size counts what comes after it: "PAL ", the eight-byte chunk header and the data,
    // 1040 bytes for 256 colours in a file of 1048.
    put_le32(out, 4 + 8 + data_size);
    append(out, "PAL data");
    put_le32(out, data_size);
    out.push_back(0x00); // version 3.0
    out.push_back(0x03);
    // The count goes low byte first, as le16 reads it back: 256 becomes 00 01.
    out.push_back(static_cast<uint8_t>(pal.count & 0xFF));
    out.push_back(static_cast<uint8_t>(pal.count >> 8));
    for (int i = 0; i < pal.count; ++i) {
        for (int c = 0; c < 3; ++c)
            out.push_back(pal_component8(pal, i, c));
        out.push_back(0); // flags
    }
    return out;
}

static std::vector<uint8_t> write_act(const PalData& pal, bool) {
    std::vector<uint8_t> out;
    for (int i = 0; i < PAL_MAX_COLOURS; ++i)
        for (int c = 0; c < 3; ++c)
            out.push_back(pal_component8(pal, i, c));
    // A full table needs no trailer and is 768 bytes. Sixteen colours add 00 10 FF FF, high byte
    // first, making the 772 bytes that pal_read_act also takes.
    if (pal.count < PAL_MAX_COLOURS) { // colours in use, and no transparent entry
        out.push_back(static_cast<uint8_t>(pal.count >> 8));
        out.push_back(static_cast<uint8_t>(pal.count & 0xFF));
        out.push_back(0xFF);
        out.push_back(0xFF);
    }
    return out;
}

static std::vector<uint8_t> write_hex(const PalData& pal, bool) {
    std::vector<uint8_t> out;
    char line[16];
    for (int i = 0; i < pal.count; ++i) {
        // Six digits in lower case without a "#", one colour a line; names and columns have no
        // place in this format.
        snprintf(line, sizeof line, "%02x%02x%02x\n", pal_component8(pal, i, 0),
                 pal_component8(pal, i, 1), pal_component8(pal, i, 2));
        append(out, line);
    }
    return out;
}

static void png_write_memory(png_structp png, png_bytep data, size_t length) {
    // libpng hands over the file in pieces, so each is added behind those before it.
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}
// Does nothing but must be given: with a null pointer libpng would use its own flush, which takes
// the io pointer for a FILE.
static void png_flush_memory(png_structp) {}

// Cells of 8 x 8 pixels, 16 to a row; the cells past the last colour show
// entry 0. A strip is one pixel a colour.
static std::vector<uint8_t> write_png(const PalData& pal, bool strip) {
    // A PNG needs at least one pixel and one palette entry, so an empty palette is drawn as a
    // single black colour.
    int count = pal.count > 0 ? pal.count : 1;
    png_uint_32 width = strip ? static_cast<png_uint_32>(count) : 16 * 8;
    // Rounds up to whole rows of cells: 17 colours give (17 + 15) / 16 = 2 rows, 16 pixels high.
    png_uint_32 height = strip ? 1 : static_cast<png_uint_32>((count + 15) / 16 * 8);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
            // The pixel at x = 20, y = 9 lies in row 1, column 2 of the cells, so it shows entry 1
            // * 16 + 2 = 18.
            int entry = strip ? static_cast<int>(x) : static_cast<int>(y / 8 * 16 + x / 8);
            pixels[y * width + x] = static_cast<uint8_t>(entry < count ? entry : 0);
        }
    png_color plte[PAL_MAX_COLOURS];
    for (int i = 0; i < count; ++i) {
        plte[i].red = pal_component8(pal, i, 0);
        plte[i].green = pal_component8(pal, i, 1);
        plte[i].blue = pal_component8(pal, i, 2);
    }
    PngSink sink;
    // Needed though nothing is read: png_fail stores its message through this pointer. The text
    // goes no further, as the caller only sees an empty result.
    PngSource unused{nullptr, 0, 0, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &unused, png_fail, png_ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Without `png` there is no `info` either, and the test stops before png_jmpbuf would look
    // into a null pointer.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &sink, png_write_memory, png_flush_memory);
    // Eight bits a pixel even for a few colours, so that a row is exactly `width` bytes of
    // `pixels`.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, count);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + y * width);
    // Writes out what the compressor still holds and the closing chunk, so `sink` is a complete
    // file only after this.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return sink.bytes;
}

std::vector<uint8_t> pal_write(PalFormat format, const PalData& pal, bool strip) {
    // PCX has no writer. Nothing to write is returned as an empty vector, the same sign as a
    // failure in write_png.
    if (format >= PAL_NONE || !pal_formats[format].write)
        return {};
    return pal_formats[format].write(pal, strip);
}

// ---- The formats -------------------------------------------------------------------------

static bool text_begins(const uint8_t* data, size_t size, std::string_view first) {
    // Sixteen bytes hold the longest mark used, "GIMP Palette" with 12, behind a byte order mark
    // of 3; a mark of more than 13 would need more. Only the beginning is compared, and the reader
    // then checks the whole first line.
    std::string_view head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
    if (starts_with(head, "\xEF\xBB\xBF"))
        head.remove_prefix(3);
    return starts_with(head, first);
}
static bool gpl_has_mark(const uint8_t* data, size_t size) {
    return text_begins(data, size, "GIMP Palette");
}
static bool jasc_has_mark(const uint8_t* data, size_t size) {
    return text_begins(data, size, "JASC-PAL");
}
static bool riff_has_mark(const uint8_t* data, size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "PAL ", 4) == 0;
}
static bool png_has_mark(const uint8_t* data, size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

// Images are bounded by what they decode, not by their files.
constexpr size_t IMAGE_MAX_FILE = 32u << 20;

// Indexed by PalFormat, so the rows must stand in the order of its values. A format without a
// recognising test is found by extension or by pal_detect's last guesses. JASC and RIFF list no
// extension: reading knows them by their marks, even in a .pal file, but writing them takes -f,
// since .pal stands for PGR.
const PalFormatInfo pal_formats[PAL_NONE] = {
    {"pgr", "raw", ".pgr .pal", "PGR palette", nullptr, pal_read_pgr, write_pgr, PAL_TEXT_MAX},
    {"gpl", "gimp", ".gpl", "GIMP palette", gpl_has_mark, pal_read_gpl, write_gpl, PAL_TEXT_MAX},
    {"jasc", nullptr, nullptr, "JASC-PAL palette", jasc_has_mark, pal_read_jasc, write_jasc,
     PAL_TEXT_MAX},
    {"riff", nullptr, nullptr, "RIFF palette", riff_has_mark, pal_read_riff, write_riff,
     PAL_TEXT_MAX},
    {"act", nullptr, ".act", "Adobe colour table", nullptr, pal_read_act, write_act, PAL_TEXT_MAX},
    {"hex", nullptr, ".hex", "hex colour list", nullptr, pal_read_hex, write_hex, PAL_TEXT_MAX},
    {"png", nullptr, ".png", "PNG palette image", png_has_mark, pal_read_png, write_png,
     IMAGE_MAX_FILE},
    {"pcx", nullptr, ".pcx", "256-colour PCX image", pcx_has_palette, pal_read_pcx, nullptr,
     IMAGE_MAX_FILE},
};

static PalFormat format_at(size_t i) {
    return static_cast<PalFormat>(i);
}

PalFormat pal_format_named(const std::string& name) {
    for (size_t i = 0; i < PAL_NONE; ++i) {
        const PalFormatInfo& f = pal_formats[i];
        // The alias may be null and is tested before the comparison. Names must match exactly, in
        // lower case.
        if (name == f.name || (f.alias && name == f.alias))
            return format_at(i);
    }
    return PAL_NONE;
}

// Whether `ext` is one of the blank-separated `list`.
static bool in_list(const char* list, const std::string& ext) {
    // A null list counts as an empty one. Its words are never empty, so an empty extension matches
    // nothing.
    std::string_view rest = list ? list : "";
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
        if (word == ext)
            return true;
    return false;
}

// Expects the extension with its dot and in lower case, as the table has them. If two rows listed
// the same one, the first would win.
PalFormat pal_format_of_extension(const std::string& ext) {
    for (size_t i = 0; i < PAL_NONE; ++i)
        if (in_list(pal_formats[i].extensions, ext))
            return format_at(i);
    return PAL_NONE;
}

// A list of hex colours by its first line that holds anything.
static bool looks_like_hex(const uint8_t* data, size_t size) {
    // Judges by one line only; a bad line further down is left for pal_read_hex to report with its
    // number.
    TextLines lines(data, size);
    std::string_view line;
    while (lines.next(line)) {
        line = trim(line);
        unsigned c[3];
        if (!line.empty())
            return parse_hex_colour(line, c);
    }
    return false;
}

PalFormat pal_detect(const uint8_t* data, size_t size, const std::string& ext) {
    // Marks come before the extension, so a RIFF palette named x.pal is read as RIFF and not as
    // the PGR its name suggests.
    for (size_t i = 0; i < PAL_NONE; ++i)
        if (pal_formats[i].has_mark && pal_formats[i].has_mark(data, size))
            return format_at(i);
    PalFormat by_name = pal_format_of_extension(ext);
    if (by_name != PAL_NONE)
        return by_name;
    // No mark and no telling name: a list of hex colours, or the kit's own
    // 6-bit values.
    if (looks_like_hex(data, size))
        return PAL_HEX;
    if (size < PAL_SIZE)
        return PAL_NONE;
    // Raw values have no mark, so the test is that the first 768 bytes all fit in 6 bits. One byte
    // above 63 leaves the format unknown instead of risking a wrong guess.
    for (size_t i = 0; i < PAL_SIZE; ++i)
        if (data[i] > 63)
            return PAL_NONE;
    return PAL_PGR;
}

const char* pal_format_label(PalFormat format) {
    // PAL_NONE has no row in the table, so messages get a general word for it.
    return format < PAL_NONE ? pal_formats[format].label : "palette";
}

size_t pal_max_input(PalFormat format) {
    return format < PAL_NONE ? pal_formats[format].max_input : PAL_TEXT_MAX;
}

std::string pal_writable_names() {
    std::vector<std::string> names;
    for (const PalFormatInfo& f : pal_formats)
        if (f.write)
            names.push_back(f.alias ? f.name + std::string(" (also ") + f.alias + ")" : f.name);
    std::string list;
    // Joins with commas and a last "or": "pgr (also raw), gpl (also gimp), jasc, riff, act, hex or
    // png".
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

std::string pal_writable_extensions() {
    std::string list;
    // Formats without extensions are passed over, as are those only read, which leaves ".pgr .pal
    // .gpl .act .hex .png".
    for (const PalFormatInfo& f : pal_formats)
        if (f.write && f.extensions)
            list += (list.empty() ? "" : " ") + std::string(f.extensions);
    return list;
}
