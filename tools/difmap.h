// Difference files of the palette utility read back as a pixel value map:
// every line "k e" says the colour that was entry e is now entry k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Builds `map` (value e -> new value k; values without a line map to
// themselves) from the text of a difference file, CR LF or LF line ends.
// Refuses anything that is not a rearrangement of the 256 entries: numbers
// outside 0 to 255, a position or an entry named twice, malformed lines, or
// lines that move an entry away without filling its place. On refusal
// `error` says why, naming the line where there is one.
bool difmap_parse(const char* text, size_t length, uint8_t map[256], std::string& error);

// Reads the file and parses it; false with `error` set when it cannot be read.
bool difmap_load(const char* path, uint8_t map[256], std::string& error);
