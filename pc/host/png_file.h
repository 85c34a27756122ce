// PNG files of frames: written (8-bit RGB) for snapshots and window
// captures, read back by tests.
#pragma once

#include <cstddef> // before frame.h, which uses size_t

#include "vga/frame.h"
#include <string>

namespace pc {

// Writes `frame` one pixel per pixel, by the host file rules (host_file.h):
// the file appears whole or not at all. False, with a one-line reason in
// `error`, when that fails.
bool write_png(const std::string& path, const Frame& frame, std::string& error);

// Reads any PNG file into `frame` as 0x00RRGGBB pixels. False, with the
// reason in `error`, when the file cannot be read or decoded.
bool read_png(const std::string& path, Frame& frame, std::string& error);

} // namespace pc
