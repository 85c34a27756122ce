// What the parsers of the settings and of the script share: names are
// matched without regard to case.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace pc {

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace pc
