// Helpers shared by the test programs: temporary folders, files, and running
// the built programs as processes.
#pragma once

#include "settings.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kit_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

std::vector<uint8_t> read_file(const fs::path& file);
void write_file(const fs::path& file, const std::vector<uint8_t>& bytes);
void write_text(const fs::path& file, const std::string& text);

struct RunResult {
    int status = -1;    // exit status, or 128 + signal number
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs `program` (a name in KIT_BIN_DIR, or a path) with `args` in folder
// `cwd`. Standard input is `input` (empty: /dev/null). `env` adds to or
// replaces variables; PC_DISPLAY defaults to headless.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& cwd, const std::map<std::string, std::string>& env = {},
                      const std::string& input = "");

// `run_program` as the unprivileged user nobody when the tests run as root
// (root reads and writes whatever the modes say), through setpriv; nothing
// when that is not possible.
std::optional<RunResult> run_unprivileged(const std::string& program,
                                          const std::vector<std::string>& args, const fs::path& cwd,
                                          const std::map<std::string, std::string>& env = {});

// `path` as one word of a /bin/sh command line, in single quotes.
std::string shell_quote(const fs::path& path);

// Names of a folder's entries, hidden ones included, sorted.
std::vector<std::string> folder_entries(const fs::path& dir);

// A machine without a display that runs on the virtual frame clock, so a
// test replays the same way every time.
pc::Settings headless_settings();

// Path of a built program.
fs::path bin(const std::string& program);
// Path of a file of the source tree, relative to its root.
fs::path source(const std::string& relative);

} // namespace kit_test
