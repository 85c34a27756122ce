// Picks the back end the settings ask for, or the best one the host has.
#include "display_choice.h"

#include "display_terminal.h"

namespace pc {

// Turns the display setting into a back end the caller owns: an explicit choice is never swapped
// for another, while Auto falls from window to terminal to headless.
bool window_supported() {
#ifdef PC_HAVE_WINDOW
    return true;
#else
    return false;
#endif
}

#ifndef PC_HAVE_WINDOW
// Built only without a window back end, whose own definition would clash with this one at link
// time.
std::unique_ptr<Display> make_window_display(const Settings&, std::string& error) {
    error = "PC_DISPLAY=window: this build has no window back end (SDL2 was not found)";
    return nullptr;
}
#endif

std::unique_ptr<Display> make_display(const Settings& settings, std::string& error) {
    switch (settings.display) {
    case DisplayKind::Headless:
        return make_headless_display();
    case DisplayKind::Terminal:
        return make_stdout_terminal_display();
    case DisplayKind::Window:
        return make_window_display(settings, error);
    case DisplayKind::Auto:
        break;
    }
    if (window_supported()) {
        // Under Auto a window that fails to open is no error, so the caller's error string stays
        // untouched.
        std::string ignored;
        if (auto window = make_window_display(settings, ignored))
            return window;
    }
    if (stdout_is_drawable_terminal())
        return make_stdout_terminal_display();
    return make_headless_display();
}

} // namespace pc
