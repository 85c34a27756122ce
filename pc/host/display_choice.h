// Which back end shows the picture: the one place that knows them all. Each
// back end's file defines the function here that makes it.
#pragma once

#include "display.h"
#include "settings.h"
#include <memory>
#include <string>

namespace pc {

// The back end `settings` ask for; Auto becomes a window when one can be
// opened, the terminal when standard output is one, headless otherwise.
// Nothing when the choice cannot be had, with the reason in `error`.
std::unique_ptr<Display> make_display(const Settings& settings, std::string& error);

std::unique_ptr<Display> make_headless_display();

// True when the build has a window back end.
bool window_supported();
// A window if a desktop is reachable; nothing (reason in `error`) otherwise.
// Defined by the window back end the build chose.
std::unique_ptr<Display> make_window_display(const Settings& settings, std::string& error);

} // namespace pc
