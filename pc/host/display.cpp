/*
 * Chooses the display back end for the settings and works out the size of its window. A back end
 * named outright is the only one tried, so a window that fails yields null and an error, while
 * Auto falls back from window to terminal to headless.
 */
#include "display.h"

#include "display_terminal.h"
#include <chrono>
#include <thread>

namespace pc {

void Display::pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool window_supported() {
#ifdef PC_HAVE_WINDOW
    return true;
#else
    return false;
#endif
}

#ifndef PC_HAVE_WINDOW
std::unique_ptr<Display> make_window_display(const Settings&, std::string& error) {
    error = "PC_DISPLAY=window: this build has no window back end (SDL2 was not found)";
    return nullptr;
}
#endif

void window_size_for(int frame_width, int frame_height, int scale, int& width, int& height) {
    if (scale < 1)
        scale = 1;
    // A VGA monitor fills a 4:3 screen whatever the frame's shape.
    int w = frame_width * scale;
    // Rounded up, so the width never leaves the frame's height short: 320x400 at scale 1 gives
    // 534, hence a 534x401 window, while 320x200 at scale 2 keeps its 640 and becomes 640x480.
    int from_height = (frame_height * scale * 4 + 2) / 3;
    if (from_height > w)
        w = from_height;
    width = w;
    height = (w * 3 + 2) / 4;
}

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
        // A failed window is no error under Auto, so its message is dropped.
        std::string ignored;
        if (auto window = make_window_display(settings, ignored))
            return window;
    }
    if (stdout_is_drawable_terminal())
        return make_stdout_terminal_display();
    return make_headless_display();
}

} // namespace pc
