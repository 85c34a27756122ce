// Reading 320 x 200, 256-colour PCX images: the header test, the image rows
// and the palette at the end of the file.
#pragma once

#include "picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t PCX_HEADER_SIZE = 128;
constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr uint8_t PCX_RLE_ENCODING = 1;
// The byte in front of a 256-colour palette, the last 768 bytes of the file.
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;

// The fields of the 128-byte header that anything here reads, by name.
struct PcxHeader {
    uint8_t manufacturer;   // 0: 0x0A
    uint8_t version;        // 1: 5 for a file with a 256-colour palette
    uint8_t encoding;       // 2: 1, run-length coded
    uint8_t bits_per_pixel; // 3: of one plane
    // 4-11: the image window; its corners are inclusive.
    uint16_t x_min, y_min, x_max, y_max;
    // 12-14: what the format calls the horizontal and vertical resolution;
    // the kit's own test wants 320 and 200 in them.
    uint16_t horizontal_resolution, vertical_resolution;
    uint8_t planes;          // 65
    uint16_t bytes_per_line; // 66: of one plane, at least the width
};

// The header from its 128 bytes, little-endian words.
inline PcxHeader pcx_parse_header(const uint8_t* bytes) {
    auto word = [bytes](size_t at) {
        return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    };
    PcxHeader h;
    h.manufacturer = bytes[0];
    h.version = bytes[1];
    h.encoding = bytes[2];
    h.bits_per_pixel = bytes[3];
    h.x_min = word(4);
    h.y_min = word(6);
    h.x_max = word(8);
    h.y_max = word(10);
    h.horizontal_resolution = word(12);
    h.vertical_resolution = word(14);
    h.planes = bytes[65];
    h.bytes_per_line = word(66);
    return h;
}

// The width and height of the image window.
inline int pcx_width(const PcxHeader& h) {
    return h.x_max - h.x_min + 1;
}
inline int pcx_height(const PcxHeader& h) {
    return h.y_max - h.y_min + 1;
}

// The header of a 320 x 200 picture as the usual writers make it: version
// 5, run-length coded, one plane of 8-bit pixels in rows of 320 bytes.
constexpr PcxHeader PCX_PICTURE_HEADER = {.manufacturer = PCX_MANUFACTURER,
                                          .version = 5,
                                          .encoding = PCX_RLE_ENCODING,
                                          .bits_per_pixel = 8,
                                          .x_min = 0,
                                          .y_min = 0,
                                          .x_max = PIC_WIDTH - 1,
                                          .y_max = PIC_HEIGHT - 1,
                                          .horizontal_resolution = PIC_WIDTH,
                                          .vertical_resolution = PIC_HEIGHT,
                                          .planes = 1,
                                          .bytes_per_line = PIC_WIDTH};

// The fields of `h` in their places of the 128 `bytes`, every other byte
// zero: pcx_parse_header the other way, for making files.
inline void pcx_put_header(const PcxHeader& h, uint8_t* bytes) {
    for (size_t i = 0; i < PCX_HEADER_SIZE; ++i)
        bytes[i] = 0;
    auto word = [bytes](size_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    bytes[0] = h.manufacturer;
    bytes[1] = h.version;
    bytes[2] = h.encoding;
    bytes[3] = h.bits_per_pixel;
    word(4, h.x_min);
    word(6, h.y_min);
    word(8, h.x_max);
    word(10, h.y_max);
    word(12, h.horizontal_resolution);
    word(14, h.vertical_resolution);
    bytes[65] = h.planes;
    word(66, h.bytes_per_line);
}

// Reads 128 bytes from the current position (missing bytes count as zero)
// and tests them: manufacturer 0x0A, run-length coded, one plane of 8-bit
// pixels, a 320 x 200 window, 320 and 200 in the words at offsets 12 and 14,
// and rows of at least 320 bytes.
bool pcx_header_ok(FILE* f);
// The same test; on failure prints its message and ends the program.
void pcx_check_header(FILE* f);
// Image data read ahead of the rows from an open file, a block at a time;
// pcx_give_back returns what the rows have not used to the file.
struct PcxCodes {
    FILE* f;
    uint8_t* block;
    size_t size;       // of the block
    size_t length = 0; // bytes read into it
    size_t used = 0;   // bytes the rows have taken
};
// One row of `line_bytes` pixels (320 or more) from the codes, taking exactly
// the codes that cover them; the first 320 go to `row`, the rest are
// dropped. False when the data ends before the row is complete. `room`: the
// bytes from `row` on that may be overwritten on the way (at least the row).
bool pcx_decode_row(PcxCodes& codes, uint8_t* row, size_t line_bytes = PIC_WIDTH, size_t room = 0);
// Leaves the file position behind the last code used.
bool pcx_give_back(PcxCodes& codes);
// One row of 320 pixels from the current position, which is left behind the
// last code used. False when the data ends before the row is complete.
bool pcx_decode_row(FILE* f, uint8_t* row);
// Header test, a seek to offset 128, then the 200 rows of the header's bytes
// per line, the padding past 320 pixels dropped; the file is left behind the
// last code used. False when the image data ends early.
bool pcx_read_picture(FILE* f, uint8_t* picture);
// The last 768 bytes of the file, shifted to 6 bits. False when the file is
// too short to hold them behind its header.
bool pcx_read_palette(FILE* f, uint8_t* palette);
