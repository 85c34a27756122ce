// What the fuzz targets share: a private scratch folder for the readers that
// take a path, whole-file writes into it, and a check that stops the run
// with a message the fuzzer keeps alongside the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// Created on first use, removed when the fuzzer ends normally. Held in a
// plain array, which outlives the exit handlers.
inline const char* scratch_dir() {
    static char dir[4096] = {};
    if (dir[0] == '\0') {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "kitfuzz-XXXXXX").string();
        if (pattern.size() >= sizeof dir) {
            std::fputs("temporary folder name too long\n", stderr);
            std::abort();
        }
        pattern.copy(dir, pattern.size());
        if (mkdtemp(dir) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

inline std::string scratch_path(const char* file) {
    return std::string(scratch_dir()) + "/" + file;
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// A broken promise of the code under test: a crash the fuzzer reports.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

} // namespace fuzz
