// The window back end's watch on its X11 window (see display_sdl_x11.h). The
// first error about our window marks it lost; from then on the requests still
// made on it are ignored, until the machine has shut down as it does when the
// window is closed.
#include "display_sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/Xlib.h>)
#define PC_WATCH_X11 1
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#endif

namespace pc {

#ifdef PC_WATCH_X11

namespace {

XErrorHandler previous_x_error_handler = nullptr;
unsigned long x_window = 0; // 0: no window watched
::Display* x_display = nullptr;
bool window_lost = false;

// What requests on a window that is gone, and on what was made for it, fail with.
bool about_a_lost_window(const XErrorEvent& error) {
    switch (error.error_code) {
    case BadWindow:
    case BadDrawable:
    case BadGC:
    case BadMatch:
        return true;
    default:
        return error.resourceid == x_window;
    }
}

int on_x_error(::Display* display, XErrorEvent* error) {
    if (x_window != 0 && (window_lost || about_a_lost_window(*error))) {
        window_lost = true;
        return 0;
    }
    return previous_x_error_handler ? previous_x_error_handler(display, error) : 0;
}

// A function of the Xlib that SDL's driver loaded, not of one of our own.
void* xlib_function(const char* name) {
    static void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return xlib ? dlsym(xlib, name) : nullptr;
}

// Puts our handler in front again: SDL's driver sets handlers of its own
// around some requests and may put back an older one.
void claim_x_errors() {
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    static const auto set_error_handler =
        reinterpret_cast<SetErrorHandler>(xlib_function("XSetErrorHandler"));
    if (!set_error_handler)
        return;
    XErrorHandler previous = set_error_handler(on_x_error);
    if (previous != on_x_error)
        previous_x_error_handler = previous;
}

} // namespace

void watch_x_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    claim_x_errors();
    x_window = info.info.x11.window;
    x_display = info.info.x11.display;
    window_lost = false;
}

bool x_window_lost() {
    return window_lost;
}

bool x_wait_for_event(int ms) {
    using EventsQueued = int (*)(::Display*, int);
    static const auto events_queued =
        reinterpret_cast<EventsQueued>(xlib_function("XEventsQueued"));
    if (!x_display || !events_queued)
        return false;
    // Events Xlib has read already would not wake the poll.
    if (events_queued(x_display, QueuedAlready) == 0) {
        struct pollfd connection = {ConnectionNumber(x_display), POLLIN, 0};
        poll(&connection, 1, ms);
    }
    return true;
}

void settle_x_errors() {
    using Sync = int (*)(::Display*, int);
    static const auto sync = reinterpret_cast<Sync>(xlib_function("XSync"));
    if (sync && x_display) {
        claim_x_errors();
        sync(x_display, 0);
    }
}

#else

void watch_x_window(SDL_Window*) {}
bool x_window_lost() {
    return false;
}
bool x_wait_for_event(int) {
    return false;
}
void settle_x_errors() {}

#endif

} // namespace pc
