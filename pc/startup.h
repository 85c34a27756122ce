// The load-time check: a program linked with the stand-in reads its settings
// from the environment and parses its input script as it is loaded, before
// its main runs, so that a bad value or a script that cannot be read ends it
// (one line on standard error, status 2) before it prints or writes anything,
// whether or not it ever builds the machine. Needs no machine.
#pragma once

#include "script.h"
#include "settings.h"
#include <optional>

namespace pc {

// The settings of this run, as the check took them.
const Settings& startup_settings();

// The script PC_SCRIPT names, as the check parsed it, for the machine that
// plays it: the first call hands it over, later calls find nothing.
std::optional<Script> take_startup_script();

} // namespace pc
