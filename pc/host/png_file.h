// Frames to PNG files (8-bit RGB), for snapshots, and back, for tests.
#pragma once

#include <cstddef> // before frame.h, which uses size_t

#include "vga/frame.h"
#include <string>

namespace pc {

// Writes `frame` one pixel per pixel. The file appears whole or not at all:
// it is written beside the target and renamed over it. False, with the
// reason in `error`, when that fails.
bool write_png(const std::string& path, const Frame& frame, std::string& error);

// Reads any PNG file into `frame` as 0x00RRGGBB pixels. False, with the
// reason in `error`, when the file cannot be read or decoded.
bool read_png(const std::string& path, Frame& frame, std::string& error);

} // namespace pc
