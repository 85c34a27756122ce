// The window back end's watch on its X11 window. A window destroyed from
// outside (xdotool windowclose, a window manager's kill) makes every later
// request on it fail, and Xlib's default answer to that ends the process;
// this unit turns those errors into "the window was closed" instead. Under
// other video drivers it does nothing.
#pragma once

struct SDL_Window;

namespace pc {

// Starts watching `window` (after it was created).
void watch_x_window(SDL_Window* window);
// An error said that the watched window is gone.
bool x_window_lost();
// Waits up to `ms` for the X server to send the window's connection
// something (an event). False at once when no X11 window is watched: the
// caller then waits its own way.
bool x_wait_for_event(int ms);
// Lets the errors of what was just done to a lost window arrive now, while
// our handler is in front, not later under SDL's own.
void settle_x_errors();

} // namespace pc
