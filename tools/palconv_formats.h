// Palettes in the kit's PGR format and in those of today's palette tools:
// GIMP, JASC-PAL, RIFF PAL, Adobe colour tables, Lospec hex lists, PNG, and
// the palette at the end of a 256-colour PCX. Every reader works on the bytes
// of a whole file and either fills a palette or gives one message saying
// what is wrong; each format is one row of `pal_formats`.
#pragma once

#include "picture.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int PAL_MAX_COLOURS = 256;

// A palette as its file gave it: `count` colours (1 to 256) with black
// behind them, at the depth of the format they came from: 8 bits a
// component, or 6 for the kit's PGR. Names and GIMP's column count travel
// along where the formats on both sides hold them.
struct PalData {
    uint8_t rgb[PAL_SIZE];
    int count;
    int bits;                                  // 6 or 8
    int columns;                               // GIMP's "Columns:", -1 where the file gave none
    std::string name;                          // the palette's own, where the format has one
    std::string colour_names[PAL_MAX_COLOURS]; // empty where a colour has none
};

// Indexes into `pal_formats`.
enum PalFormat {
    PAL_PGR,
    PAL_GPL,
    PAL_JASC,
    PAL_RIFF,
    PAL_ACT,
    PAL_HEX,
    PAL_PNG,
    PAL_PCX,
    PAL_NONE
};

// 8-bit components become 6-bit as huegrab takes a PCX palette; 6-bit ones
// become 8-bit as the display widens them.
inline uint8_t pal_to6(uint8_t v) {
    return static_cast<uint8_t>(v >> 2);
}
inline uint8_t pal_to8(uint8_t v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
}
// Component `c` (0 red, 1 green, 2 blue) of entry `entry` at 8 or 6 bits,
// whatever depth the palette holds.
uint8_t pal_component8(const PalData& pal, int entry, int c);
uint8_t pal_component6(const PalData& pal, int entry, int c);

// A palette of text (GIMP, JASC, hex) larger than this is refused: no real
// one comes near it, and it bounds what reading one costs.
constexpr size_t PAL_TEXT_MAX = 1u << 20;

// An empty palette: all black, no colours, no names, 8 bits.
void pal_clear(PalData& pal);

// A name as it may stand on one line of a palette file: every control
// character a blank, and no blanks at either end.
std::string pal_clean_name(const std::string& name);

using PalReader = bool (*)(const uint8_t* data, size_t size, PalData& pal, std::string& error);
// The file's bytes; `strip` asks a PNG for a strip one pixel high instead of
// a 16 x 16 swatch.
using PalWriter = std::vector<uint8_t> (*)(const PalData& pal, bool strip);

struct PalFormatInfo {
    const char* name;       // for -f
    const char* alias;      // another name for -f, or null
    const char* extensions; // recognised on input and chosen on output, blank-separated; or null
    const char* label;      // in messages
    // True for content that can only be this format; null for a format
    // without such a mark.
    bool (*has_mark)(const uint8_t* data, size_t size);
    PalReader read;
    PalWriter write;  // null for an input-only format
    size_t max_input; // the largest file it takes
};
extern const PalFormatInfo pal_formats[PAL_NONE];

bool pal_read_pgr(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_gpl(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_jasc(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_riff(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_act(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_hex(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_png(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_pcx(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read(PalFormat format, const uint8_t* data, size_t size, PalData& pal, std::string& error);

// The file's bytes; empty when the format cannot be written.
std::vector<uint8_t> pal_write(PalFormat format, const PalData& pal, bool strip = false);

// The format named on the command line ("pgr", "gpl", ...), by a file's
// extension, or by a file's content, the extension deciding where the
// content has no mark; PAL_NONE when there is none.
PalFormat pal_format_named(const std::string& name);
PalFormat pal_format_of_extension(const std::string& ext);
PalFormat pal_detect(const uint8_t* data, size_t size, const std::string& ext);
const char* pal_format_label(PalFormat format);
// The most bytes of a file the reader of `format` takes.
size_t pal_max_input(PalFormat format);
// "pgr, gpl, ... or png" (the formats -f takes for output) and ".pgr .pal
// ... .png" (the extensions that choose one).
std::string pal_writable_names();
std::string pal_writable_extensions();
