#include "difmap.h"

#include "pc.h"
#include <cstdio>
#include <vector>

namespace {

// Parses one decimal number of at most three digits at `text[at]`, moving `at`.
bool read_number(const char* text, size_t end, size_t& at, int& value) {
    size_t start = at;
    value = 0;
    while (at < end && text[at] >= '0' && text[at] <= '9') {
        if (at - start == 3)
            return false;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return at > start;
}

void skip_blanks(const char* text, size_t end, size_t& at) {
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

} // namespace

bool difmap_parse(const char* text, size_t length, uint8_t map[256], std::string& error) {
    int entry_at[256];    // position k -> entry e, -1 when k has no line
    int position_of[256]; // entry e -> position k, -1 when e has no line
    int line_of_position[256];
    for (int i = 0; i < 256; ++i)
        entry_at[i] = position_of[i] = line_of_position[i] = -1;

    size_t at = 0;
    int line = 0;
    while (at < length) {
        ++line;
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        size_t stop = end;
        if (stop > at && text[stop - 1] == '\r')
            --stop;

        size_t p = at;
        skip_blanks(text, stop, p);
        if (p < stop) {
            int k = 0, e = 0;
            bool ok = read_number(text, stop, p, k);
            size_t before_gap = p;
            skip_blanks(text, stop, p);
            ok = ok && p > before_gap && read_number(text, stop, p, e);
            skip_blanks(text, stop, p);
            if (!ok || p != stop) {
                error = "line " + std::to_string(line) + ": not two numbers \"k e\"";
                return false;
            }
            if (k > 255 || e > 255) {
                error = "line " + std::to_string(line) + ": numbers must be 0 to 255";
                return false;
            }
            if (entry_at[k] >= 0) {
                error = "line " + std::to_string(line) + ": position " + std::to_string(k) +
                        " is already given on line " + std::to_string(line_of_position[k]);
                return false;
            }
            if (position_of[e] >= 0) {
                error = "line " + std::to_string(line) + ": entry " + std::to_string(e) +
                        " already stands at position " + std::to_string(position_of[e]);
                return false;
            }
            entry_at[k] = e;
            position_of[e] = k;
            line_of_position[k] = line;
        }
        at = end < length ? end + 1 : end;
    }

    // Entries without a line stay where they are, so a place that a listed
    // entry left must be filled by a line of its own.
    for (int e = 0; e < 256; ++e) {
        if (position_of[e] >= 0 && entry_at[e] < 0) {
            error = "line " + std::to_string(line_of_position[position_of[e]]) + ": entry " +
                    std::to_string(e) + " moves away, but no line fills position " +
                    std::to_string(e);
            return false;
        }
    }
    for (int e = 0; e < 256; ++e)
        map[e] = static_cast<uint8_t>(position_of[e] >= 0 ? position_of[e] : e);
    return true;
}

bool difmap_load(const char* path, uint8_t map[256], std::string& error) {
    FILE* f = dos_fopen(path, "rb");
    if (!f) {
        error = "cannot open";
        return false;
    }
    // A difference file has at most 256 lines of at most 9 characters; allow
    // generous slack for blanks but refuse anything that cannot be one.
    constexpr size_t kMaxSize = 64 * 1024;
    std::vector<char> text(kMaxSize + 1);
    size_t got = fread(text.data(), 1, text.size(), f);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        error = "cannot read";
        return false;
    }
    if (got > kMaxSize) {
        error = "too large for a difference file";
        return false;
    }
    return difmap_parse(text.data(), got, map, error);
}
