// The shared types of the picture tools: a picture buffer of 320 x 200
// palette indexes, top row first, and a 6-bit palette of 256 entries.
#pragma once

#include <cstddef>

constexpr int PIC_WIDTH = 320;
constexpr int PIC_HEIGHT = 200;
constexpr size_t PIC_SIZE = 64000; // bytes of a picture buffer
constexpr size_t PAL_SIZE = 768;   // bytes of a 6-bit palette
