#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>

namespace pc {

namespace {

struct Startup {
    Settings settings;
    std::optional<Script> script;
};

Startup check_environment() {
    for (const std::string& note : unknown_settings(environ))
        std::fprintf(stderr, "%s\n", note.c_str());
    std::string error;
    Startup startup;
    auto settings = parse_settings([](const char* name) { return std::getenv(name); }, error);
    if (settings && !settings->script.empty()) {
        startup.script = load_script(settings->script, error);
        if (!startup.script)
            settings.reset();
    }
    if (!settings) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    startup.settings = std::move(*settings);
    return startup;
}

Startup& startup() {
    static Startup checked = check_environment();
    return checked;
}

} // namespace

const Settings& startup_settings() {
    return startup().settings;
}

std::optional<Script> take_startup_script() {
    return std::exchange(startup().script, std::nullopt);
}

} // namespace pc

// Why before main: a program's first output must not come before a bad
// setting stops it. The check is a static object of this unit, and every unit
// of the stand-in that uses the settings calls startup_settings() above, so a
// program that uses the stand-in at all links this unit, and with it the
// check, without any linker option.
[[maybe_unused]] static const bool settings_checked_at_load = (pc::startup(), true);
