// GGR picture files (a 30-byte header and a run-length code stream of one
// 320 x 200 picture) and PGR palette files (768 bytes of 6-bit DAC values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int PIC_WIDTH = 320;
constexpr int PIC_HEIGHT = 200;
constexpr size_t PIC_SIZE = 64000; // bytes of a picture buffer
constexpr size_t PAL_SIZE = 768;   // bytes of a 6-bit palette

constexpr size_t GGR_HEADER_SIZE = 30;
extern const uint8_t GGR_MAGIC[GGR_HEADER_SIZE];
// The longest stream ggr_encode makes: two bytes for every pixel.
constexpr size_t GGR_MAX_STREAM = 2 * PIC_SIZE;

// Codes of the run-length scheme shared with PCX image data.
constexpr uint8_t RLE_COUNT = 0xC0; // bytes from here on are count bytes
constexpr int RLE_MAX_RUN = 63;

// Decodes the codes in `codes` into `pixels` from index `at` up to `limit`,
// advancing `at`; a run that passes `limit` is cut there. Stops when the
// pixels are complete or the codes run out, and gives the number of code
// bytes used: a count byte whose value byte lies beyond `length` is left.
// Pixels past the final `at` (never past `limit`) may be cleared to zero.
size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at, size_t limit);

// 1: decoded; 0: the file cannot be opened; -1: not a GGR file.
int8_t ggr_load(const char* path, uint8_t* picture);
// Decodes the stream from offset 30. The buffer is cleared first; codes past
// the 64,000th pixel are not stored.
void ggr_decode(FILE* f, uint8_t* picture);
// False when the file cannot be created or fully written; an existing file
// of that name is then left as it was.
bool ggr_save(const char* path, const uint8_t* picture);
// Codes the picture into `stream` (GGR_MAX_STREAM bytes) and gives its length.
size_t ggr_encode(const uint8_t* picture, uint8_t* stream);

// Reads at most 768 bytes; false when the file cannot be opened.
bool pgr_load(const char* path, uint8_t* palette);
bool pgr_save(const char* path, const uint8_t* palette);
