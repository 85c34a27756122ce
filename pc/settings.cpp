#include "settings.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace pc {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A whole decimal or 0x-prefixed hexadecimal number, optionally negative.
std::optional<long long> parse_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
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
        value = value * base + digit;
    }
    return negative ? -value : value;
}

template <typename T>
bool choose(std::string_view value, std::initializer_list<std::pair<const char*, T>> choices,
            T& out) {
    std::string key = lower(value);
    for (const auto& [name, choice] : choices) {
        if (key == name) {
            out = choice;
            return true;
        }
    }
    return false;
}

// The value as it can be quoted on one line: control bytes as \xNN.
std::string quoted(const char* value) {
    std::string out;
    for (const char* c = value; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += *c;
        }
    }
    return out;
}

} // namespace

std::optional<Settings> parse_settings(const std::function<const char*(const char*)>& lookup,
                                       std::string& error) {
    Settings s;
    auto fail = [&](const char* name, const char* value, const char* expected) {
        error = std::string(name) + "='" + quoted(value) + "' is not valid: expected " + expected;
        return std::nullopt;
    };
    auto get = [&](const char* name) -> const char* {
        const char* v = lookup(name);
        return (v && *v) ? v : nullptr;
    };

    if (const char* v = get("PC_DISPLAY")) {
        if (!choose<DisplayKind>(v,
                                 {{"auto", DisplayKind::Auto},
                                  {"window", DisplayKind::Window},
                                  {"headless", DisplayKind::Headless},
                                  {"terminal", DisplayKind::Terminal}},
                                 s.display))
            return fail("PC_DISPLAY", v, "auto, window, headless or terminal");
    }
    if (const char* v = get("PC_TIMING")) {
        if (!choose<TimingKind>(v,
                                {{"auto", TimingKind::Auto},
                                 {"real", TimingKind::Real},
                                 {"virtual", TimingKind::Virtual}},
                                s.timing))
            return fail("PC_TIMING", v, "auto, real or virtual");
    }
    if (const char* v = get("PC_SNAPSHOT"))
        s.snapshot = v;
    if (const char* v = get("PC_SCRIPT"))
        s.script = v;
    if (const char* v = get("PC_WINDOW_CAPTURE"))
        s.window_capture = v;
    if (const char* v = get("PC_SCALE")) {
        auto n = parse_number(v);
        if (!n || *n < 0 || *n > 16)
            return fail("PC_SCALE", v, "a whole number from 1 to 16, or 0 to fit the desktop");
        s.scale = static_cast<int>(*n);
    }
    if (const char* v = get("PC_MOUSE")) {
        if (!choose<bool>(v, {{"1", true}, {"yes", true}, {"0", false}, {"no", false}}, s.mouse))
            return fail("PC_MOUSE", v, "1, yes, 0 or no");
    }
    if (const char* v = get("PC_CPU")) {
        if (!choose<CpuKind>(v,
                             {{"8086", CpuKind::I8086},
                              {"80186", CpuKind::I80186},
                              {"80286", CpuKind::I80286},
                              {"80386", CpuKind::I80386}},
                             s.cpu))
            return fail("PC_CPU", v, "8086, 80186, 80286 or 80386");
    }
    if (const char* v = get("PC_FPU")) {
        if (!choose<bool>(v, {{"1", true}, {"yes", true}, {"0", false}, {"no", false}}, s.fpu))
            return fail("PC_FPU", v, "1, yes, 0 or no");
    }
    if (const char* v = get("PC_DISPLAY_CODE")) {
        if (lower(v) == "none") {
            s.display_code = -1;
        } else {
            auto n = parse_number(v);
            if (!n || *n < -1 || *n > 0xFF)
                return fail("PC_DISPLAY_CODE", v,
                            "a display code 0 to 255 (0x.. for hex), or none");
            s.display_code = static_cast<int>(*n);
        }
    }
    if (const char* v = get("PC_EGA")) {
        if (!choose<int>(v,
                         {{"none", -1},
                          {"-1", -1},
                          {"colour", 0},
                          {"color", 0},
                          {"0", 0},
                          {"mono", 1},
                          {"1", 1}},
                         s.ega_mode))
            return fail("PC_EGA", v, "none, colour or mono (or -1, 0, 1)");
    }
    if (const char* v = get("PC_EQUIPMENT")) {
        auto n = parse_number(v);
        if (!n || *n < 0 || *n > 0xFFFF)
            return fail("PC_EQUIPMENT", v, "an equipment word 0 to 65535 (0x.. for hex)");
        s.equipment = static_cast<uint16_t>(*n);
    }
    return s;
}

} // namespace pc
