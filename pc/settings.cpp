/*
 * Turns environment variables into a checked Settings and picks out PC_ names that mean nothing.
 * One table drives both jobs: a row pairs a variable name with the wording for an error message
 * and a function that checks a value and stores it. The small builders choice, number, text and
 * drive make most of those functions from a pointer to a field or a drive index. parse_settings
 * asks its lookup for each row's name and stops at the first bad value, while unknown_settings
 * goes from the environment to the table. A row added to make_table is therefore parsed, explained
 * and suggested with no other change.
 */
#include "settings.h"

#include "text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace pc {

namespace {

// A whole decimal or 0x-prefixed hexadecimal number, optionally negative.
std::optional<long long> parse_number(std::string_view text) {
    bool negative = false;
    // The sign comes off before the prefix, so "-0x1" gives -1; a second sign fails below as a
    // non-digit.
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it stays decimal and is refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // At most eight digits after sign and prefix, leading zeros included. The largest value,
    // 0xFFFFFFFF, fits a long long, so the sum below cannot overflow.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // "0x1F" goes 1, then 1 * 16 + 15 = 31.
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// The value as it can be quoted on one line: control bytes as \xNN.
std::string quoted(const char* value) {
    std::string out;
    for (const char* c = value; *c; ++c) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass for a
        // control byte; UTF-8 text goes through unchanged.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) {
            // Backslash, x, two digits and the ending null: a tab becomes \x09.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += *c;
        }
    }
    return out;
}

// One setting: its variable, what it accepts (for the message), and how a
// value is taken into the settings; false when the value is not good.
struct Row {
    std::string name;
    std::string expected;
    std::function<bool(std::string_view, Settings&)> take;
};

template <typename T> using Choices = std::vector<std::pair<const char*, T>>;

// Only the value is lowered, so the names in the list must be lower case themselves to match. The
// lambda owns its copy of the list, since it outlives the call that built it.
template <typename T> auto choice(T Settings::*field, Choices<T> choices) {
    return [field, choices = std::move(choices)](std::string_view value, Settings& s) {
        const std::string key = lower(value);
        for (const auto& [name, chosen] : choices)
            if (key == name) {
                s.*field = chosen;
                return true;
            }
        return false;
    };
}

// The range is checked on the long long, before the cast to the field's type: 65536 for a 16-bit
// field is refused instead of wrapping to 0.
template <typename T> auto number(T Settings::*field, long long low, long long high) {
    return [field, low, high](std::string_view value, Settings& s) {
        const auto n = parse_number(value);
        if (!n || *n < low || *n > high)
            return false;
        s.*field = static_cast<T>(*n);
        return true;
    };
}

auto text(std::string Settings::*field) {
    return [field](std::string_view value, Settings& s) {
        s.*field = std::string(value);
        return true;
    };
}

// The folder must exist when the setting is read. The path is stored as written, so a relative one
// stays relative; stat needs the std::string copy because a string_view promises no ending null.
auto drive(size_t index) {
    return [index](std::string_view value, Settings& s) {
        // stat, not std::filesystem: that would add megabytes to every program.
        struct stat st;
        if (stat(std::string(value).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        s.drive_folders[index] = std::string(value);
        return true;
    };
}

std::vector<Row> make_table() {
    const Choices<bool> yes_no = {{"1", true}, {"yes", true}, {"0", false}, {"no", false}};
    std::vector<Row> rows = {
        {"PC_DISPLAY", "auto, window, headless or terminal",
         choice(&Settings::display, Choices<DisplayKind>{{"auto", DisplayKind::Auto},
                                                         {"window", DisplayKind::Window},
                                                         {"headless", DisplayKind::Headless},
                                                         {"terminal", DisplayKind::Terminal}})},
        {"PC_TIMING", "auto, real or virtual",
         choice(&Settings::timing, Choices<TimingKind>{{"auto", TimingKind::Auto},
                                                       {"real", TimingKind::Real},
                                                       {"virtual", TimingKind::Virtual}})},
        {"PC_SNAPSHOT", "a file name", text(&Settings::snapshot)},
        {"PC_SCRIPT", "a file name", text(&Settings::script)},
        {"PC_WINDOW_CAPTURE", "a file name", text(&Settings::window_capture)},
        {"PC_SCALE", "a whole number from 1 to 16, or 0 to fit the desktop",
         number(&Settings::scale, 0, 16)},
        {"PC_MOUSE", "1, yes, 0 or no", choice(&Settings::mouse, yes_no)},
        {"PC_CPU", "8086, 80186, 80286 or 80386",
         choice(&Settings::cpu, Choices<CpuKind>{{"8086", CpuKind::I8086},
                                                 {"80186", CpuKind::I80186},
                                                 {"80286", CpuKind::I80286},
                                                 {"80386", CpuKind::I80386}})},
        {"PC_FPU", "1, yes, 0 or no", choice(&Settings::fpu, yes_no)},
        {"PC_DISPLAY_CODE", "a display code 0 to 255 (0x.. for hex), or none",
         [](std::string_view value, Settings& s) {
             // The word is tried first, then the number; a failed choice leaves the field alone,
             // so trying both is harmless. "-1" is in range too and means the same as "none".
             return choice(&Settings::display_code, Choices<int>{{"none", -1}})(value, s) ||
                    number(&Settings::display_code, -1, 0xFF)(value, s);
         }},
        {"PC_EGA", "none, colour or mono (or -1, 0, 1)",
         choice(&Settings::ega_mode, Choices<int>{{"none", -1},
                                                  {"-1", -1},
                                                  {"colour", 0},
                                                  {"color", 0},
                                                  {"0", 0},
                                                  {"mono", 1},
                                                  {"1", 1}})},
        {"PC_EQUIPMENT", "an equipment word 0 to 65535 (0x.. for hex)",
         number(&Settings::equipment, 0, 0xFFFF)},
    };
    // The index ties name and slot together: 0 is PC_DRIVE_A and drive_folders[0], 25 is
    // PC_DRIVE_Z. The bound must match the size of that array.
    for (size_t i = 0; i < 26; ++i)
        rows.push_back({std::string("PC_DRIVE_") + static_cast<char>('A' + i), "an existing folder",
                        drive(i)});
    return rows;
}

// Built on first use, so it is ready even for a caller that runs during static initialisation. The
// rows never change afterwards, which keeps pointers to them valid.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = make_table();
    return rows;
}

// Levenshtein distance, letters compared without regard to case.
size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the usual table is enough: before round i, row[j] is the distance from the first
    // i - 1 letters of a to the first j of b. It starts with the cost of inserting j letters.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the upper left neighbour, which the inner loop would otherwise have overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) ==
                              std::toupper(static_cast<unsigned char>(b[j - 1]));
            // The cheapest of dropping a letter of a, inserting one of b, or replacing, which is
            // free when the letters agree. "PC_FPV" against "PC_FPU" ends at 1.
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

} // namespace

// Rows are taken in table order, so with several bad values the error names the first in the
// table, and the settings filled so far are dropped.
std::optional<Settings> parse_settings(const std::function<const char*(const char*)>& lookup,
                                       std::string& error) {
    Settings s;
    for (const Row& row : table()) {
        const char* value = lookup(row.name.c_str());
        // An empty value counts as unset and leaves the default in place.
        if (!value || !*value)
            continue;
        if (!row.take(value, s)) {
            error = row.name + "='" + quoted(value) + "' is not valid: expected " + row.expected;
            return std::nullopt;
        }
    }
    return s;
}

std::vector<std::string> unknown_settings(const char* const* environment) {
    constexpr size_t kNearEnough = 2;
    std::vector<std::string> notes;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        // Without a '=' find gives npos, and the whole entry is the name.
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name.substr(0, 3) != "PC_")
            continue;
        const Row* nearest = nullptr;
        // Starts one past the limit, so only a distance of 0 to 2 can replace it. On a tie the
        // earlier row stays: PC_DRIVE_1 is one letter from every drive and gets PC_DRIVE_A.
        size_t distance = kNearEnough + 1;
        bool known = false;
        for (const Row& row : table()) {
            // The exact test minds case although the distance does not: PC_mouse is unknown, at
            // distance 0 from PC_MOUSE, and gets that as its suggestion.
            if (name == row.name) {
                known = true;
                break;
            }
            const size_t d = edit_distance(name, row.name);
            if (d < distance) {
                distance = d;
                nearest = &row;
            }
        }
        if (known)
            continue;
        std::string note = quoted(std::string(name).c_str()) + " is not a setting and is ignored";
        note += nearest ? ": did you mean " + nearest->name + "?"
                        : " (pc-settings(7) lists the settings)";
        notes.push_back(note);
    }
    return notes;
}

} // namespace pc
