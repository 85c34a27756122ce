// What the host tools (ggrtoppm, ppmtoggr, palconv) share: messages and exit
// status in the netpbm manner, their command lines, reading host files and
// standard input, and outputs that appear whole or not at all. They run on the
// host directly, without the stand-in PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The program's name for messages, set by tool_start.
extern const char* tool_name;

// Names the program (and, for -version, what it is built on) and makes an
// interrupted run take its unfinished outputs away with it.
void tool_start(const char* name, const char* built_on = nullptr);

// "name: message" on standard error, unfinished outputs removed, exit status 1.
[[noreturn]] void tool_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Command lines ----------------------------------------------------------------------

struct ToolOption {
    const char* name;
    bool takes_value;
};

// One word of a command line, taken apart.
struct ToolWord {
    bool is_option = false;
    const ToolOption* option = nullptr; // the option named, for an option word
    std::string value;                  // its value, or the operand
};

// The words of argv after the program name. Options have one or two dashes,
// may come anywhere, may be shortened to a unique beginning, and take a value
// as "-name value" or "-name=value"; "--" ends them and "-" is an operand.
// -help/--help prints `usage` and `about` on standard output and -version the
// version, both ending the program with status 0; anything unknown fails.
std::vector<ToolWord> tool_words(int argc, char** argv, const ToolOption* options,
                                 size_t option_count, const char* usage, const char* about);

// ---- Files ------------------------------------------------------------------------------

// The whole of a host file, "-" for standard input; fails the program when it
// cannot be read or holds more than `limit` bytes.
std::vector<uint8_t> tool_read_file(const std::string& path, size_t limit);

// An input opened for reading, "-" giving standard input; a folder or a file
// that cannot be opened fails the program.
FILE* tool_open_input(const std::string& path);
// How an input is named in messages: "standard input" for "-".
std::string tool_input_label(const std::string& path);

// The file at `path`, or, when there is none, the one whose name differs
// from it only in case (the lowest such name), as DOS would find it; `path`
// itself when there is neither.
std::string tool_find_like_dos(const std::string& path);

// The last part of a path, with its extension when `with_ext` is true.
std::string tool_base_name(const std::string& path, bool with_ext);
// The extension of the last part of a path, from its last '.', lower case;
// empty when there is none.
std::string tool_extension(const std::string& path);
// `path` with the extension of its last part replaced by `ext` (or `ext`
// appended when it has none).
std::string tool_replace_extension(const std::string& path, const char* ext);

// Writes `data` to a hidden file beside `target`, complete and on disk; fails
// the program (and removes it again) when that is not possible. The target
// itself is untouched until tool_commit.
void tool_stage(const std::string& target, const uint8_t* data, size_t size);
// Renames every staged file over its target, in the order they were staged.
void tool_commit();

// Writes `data` to standard output, failing the program on a write error.
void tool_write_stdout(const uint8_t* data, size_t size);
