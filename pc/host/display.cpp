#include "display.h"

#include "display_terminal.h"
#include <cstdio>

namespace pc {

bool window_supported() {
#ifdef PC_HAVE_SDL
    return true;
#else
    return false;
#endif
}

void window_size_for(int frame_width, int frame_height, int scale, int& width, int& height) {
    if (scale < 1)
        scale = 1;
    // A VGA monitor fills a 4:3 screen whatever the frame's shape.
    int w = frame_width * scale;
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
        return make_terminal_display(settings);
    case DisplayKind::Window:
#ifdef PC_HAVE_SDL
        return make_sdl_display(settings.scale, error);
#else
        error = "PC_DISPLAY=window: this build has no window back end (SDL2 was not found)";
        return nullptr;
#endif
    case DisplayKind::Auto:
        break;
    }
#ifdef PC_HAVE_SDL
    std::string ignored;
    if (auto window = make_sdl_display(settings.scale, ignored))
        return window;
#endif
    (void)error;
    if (stdout_is_drawable_terminal())
        return make_terminal_display(settings);
    return make_headless_display();
}

} // namespace pc
