// File names of the picture tools: default extensions and output names.
// Only the last part of a path (after the last '\' or '/', or after a
// drive's ':') is looked at for dots: a dot in a folder name is no
// extension. Names are held whole, whatever their length.
#pragma once

#include <string>

// Returns `name` with `ext` appended when its last part has no '.'.
std::string add_default_ext(const std::string& name, const char* ext);

// Returns `arg` up to the first '.' of its last part (all of it when that
// part has none), followed by `ext`.
std::string make_output_name(const std::string& arg, const char* ext);

// Returns `name` with the extension of its last part (from that part's last
// '.') replaced by `ext`, or with `ext` appended when the part has none.
std::string replace_ext(const std::string& name, const char* ext);
