// Palettes in the kit's PGR format and in those of today's palette tools:
// GIMP, JASC-PAL, RIFF PAL, Adobe colour tables, Lospec hex lists and PNG.
// Every reader works on the bytes of a whole file and either fills a palette
// or gives one message saying what is wrong.
#pragma once

#include "picture.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A palette as the kit holds it: 256 entries of 6-bit values. `count` is how
// many colours the file gave; the entries past it are black.
struct PalData {
    uint8_t rgb[PAL_SIZE];
    int count;
    std::string name; // the palette's own name, where the format has one
};

enum PalFormat { PAL_PGR, PAL_GPL, PAL_JASC, PAL_RIFF, PAL_ACT, PAL_HEX, PAL_PNG, PAL_NONE };

// 8-bit components become 6-bit as huegrab takes a PCX palette; 6-bit ones
// become 8-bit as the display widens them.
inline uint8_t pal_to6(uint8_t v) {
    return static_cast<uint8_t>(v >> 2);
}
inline uint8_t pal_to8(uint8_t v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// A palette of text (GIMP, JASC, hex) larger than this is refused: no real
// one comes near it, and it bounds what reading one costs.
constexpr size_t PAL_TEXT_MAX = 1u << 20;
// The most bytes of a file the reader of `format` takes.
size_t pal_max_input(PalFormat format);

// An empty palette: all black, no colours.
void pal_clear(PalData& pal);

bool pal_read_pgr(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_gpl(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_jasc(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_riff(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_act(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_hex(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read_png(const uint8_t* data, size_t size, PalData& pal, std::string& error);
bool pal_read(PalFormat format, const uint8_t* data, size_t size, PalData& pal, std::string& error);

// The file's bytes; PNG as a 16 x 16 swatch, or a strip one pixel high.
std::vector<uint8_t> pal_write(PalFormat format, const PalData& pal, bool strip = false);

// The format named on the command line ("pgr", "gpl", ...), by a file's
// extension, or by a file's content, the extension deciding where the
// content says nothing; PAL_NONE when there is none.
PalFormat pal_format_named(const std::string& name);
PalFormat pal_format_of_extension(const std::string& ext);
PalFormat pal_detect(const uint8_t* data, size_t size, const std::string& ext);
const char* pal_format_label(PalFormat format);
