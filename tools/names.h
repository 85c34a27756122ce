// File names of the picture tools: default extensions and output names.
// Names are held whole, whatever their length.
#pragma once

#include <string>

// `name` with `ext` appended when it has no '.' anywhere (a '.' in a
// directory part counts).
std::string add_default_ext(const std::string& name, const char* ext);

// `arg` up to its first '.' (all of it when it has none), followed by `ext`.
std::string make_output_name(const std::string& arg, const char* ext);
