// GGR picture files (a 30-byte header and a run-length code stream of one
// 320 x 200 picture) and PGR palette files (768 bytes of 6-bit DAC values).
#pragma once

#include "picture.h"
#include "rle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t GGR_HEADER_SIZE = 30;
extern const uint8_t GGR_MAGIC[GGR_HEADER_SIZE];
// The longest stream ggr_encode makes: two bytes for every pixel.
constexpr size_t GGR_MAX_STREAM = 2 * PIC_SIZE;

// 1: decoded; 0: the file cannot be opened or read; -1: not a GGR file.
int8_t ggr_load(const char* path, uint8_t* picture);
// Decodes the stream from offset 30. The buffer is cleared first; codes past
// the 64,000th pixel are not stored. False when the stream cannot be read
// (the seek to it fails, or a read fails rather than ends).
bool ggr_decode(FILE* f, uint8_t* picture);
// False when the file cannot be created or fully written; an existing file
// of that name is then left as it was.
bool ggr_save(const char* path, const uint8_t* picture);
// Codes the picture into `stream` (GGR_MAX_STREAM bytes) and gives its length.
size_t ggr_encode(const uint8_t* picture, uint8_t* stream);

// Reads at most 768 bytes; false when the file cannot be opened.
bool pgr_load(const char* path, uint8_t* palette);
bool pgr_save(const char* path, const uint8_t* palette);
