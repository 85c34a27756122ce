// The stand-in's settings: the input is an environment, one NAME=value a
// line (a line without '=' names a setting with an empty value; the last
// line of a name wins), looked up as getenv would; and the same
// environment's PC_ names that are no setting.
#include "scratch.h"
#include "settings.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> environment;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        // Environment strings end at their first zero byte.
        std::string value(equals == std::string_view::npos ? "" : line.substr(equals + 1));
        value.resize(std::char_traits<char>::length(value.c_str()));
        environment[std::string(line.substr(0, equals))] = value;
        start = end + 1;
    }
    auto lookup = [&](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };

    std::string error;
    const auto settings = pc::parse_settings(lookup, error);
    FUZZ_CHECK(settings.has_value() == error.empty());
    if (settings) {
        FUZZ_CHECK(settings->scale >= 0 && settings->scale <= 16);
        FUZZ_CHECK(settings->display_code >= -1 && settings->display_code <= 0xFF);
        FUZZ_CHECK(settings->ega_mode >= -1 && settings->ega_mode <= 1);
        for (size_t drive = 0; drive < settings->drive_folders.size(); ++drive) {
            const std::string name = std::string("PC_DRIVE_") + static_cast<char>('A' + drive);
            const auto given = environment.find(name);
            FUZZ_CHECK(settings->drive_folders[drive] ==
                       (given == environment.end() ? std::string() : given->second));
        }
    } else {
        FUZZ_CHECK(error.find("is not valid") != std::string::npos);
    }

    // The PC_ names that are no setting: at most one line for each, which
    // names it.
    std::vector<std::string> entries;
    size_t pc_names = 0;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
        pc_names += name.rfind("PC_", 0) == 0;
    }
    std::vector<const char*> strings;
    for (const std::string& entry : entries)
        strings.push_back(entry.c_str());
    strings.push_back(nullptr);
    const std::vector<std::string> notes = pc::unknown_settings(strings.data());
    FUZZ_CHECK(notes.size() <= pc_names);
    for (const std::string& note : notes) {
        FUZZ_CHECK(note.rfind("PC_", 0) == 0 && note.find('\n') == std::string::npos);
        FUZZ_CHECK(note.find(" is not a setting and is ignored") != std::string::npos);
    }
    return 0;
}
