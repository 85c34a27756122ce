// Where the picture goes: a window, or nowhere (headless). The machine hands
// the back end each frame to present and lets it pump its input, which goes
// straight into the console and the mouse driver.
#pragma once

#include <cstddef> // before frame.h, which uses size_t

#include "settings.h"
#include "vga/frame.h"
#include <memory>
#include <string>

namespace pc {

class Console;
class MouseDriver;

class Display {
  public:
    virtual ~Display() = default;

    // A window that takes keys and the mouse (and follows real time).
    virtual bool is_window() const = 0;
    // Shows `frame`, bringing the window up first if it is not shown.
    virtual void present(const Frame& frame) = 0;
    // Takes the window away (text mode).
    virtual void hide() = 0;
    virtual bool shown() const = 0;
    // What the window shows now, scaled as it is on the desktop; false when
    // nothing is shown.
    virtual bool capture(Frame& out) = 0;

    enum class Pumped { Nothing, Input, Closed };
    // Handles the events that arrived since the last call: keys to the
    // console, pointer and buttons (in pixels of the last frame) to the mouse.
    virtual Pumped pump(Console& console, MouseDriver& mouse) = 0;
};

// The back end `settings` ask for; Auto becomes a window when one can be
// opened, headless otherwise. Nothing when the choice cannot be had, with
// the reason in `error`.
std::unique_ptr<Display> make_display(const Settings& settings, std::string& error);

std::unique_ptr<Display> make_headless_display();
#ifdef PC_HAVE_SDL
// A window back end if a desktop is reachable; nothing (reason in `error`) otherwise.
std::unique_ptr<Display> make_sdl_display(int scale, std::string& error);
#endif

// Built with the window back end.
bool window_supported();

// The 4:3 window size for a frame at a given scale: at least `scale` window
// pixels per frame pixel in both directions.
void window_size_for(int frame_width, int frame_height, int scale, int& width, int& height);

} // namespace pc
