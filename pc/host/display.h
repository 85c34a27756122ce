// Where the picture goes: a window, the terminal, or nowhere (headless). The
// screen hands the back end each frame to present; the input unit lets it
// pump its events, which it passes on through HostInput.
//
// A back end is one file in this folder: a class derived from Display and a
// function that makes one (display_choice.h declares them and picks one). The
// build compiles the one window back end the host has (see pc/CMakeLists.txt).
#pragma once

#include <cstddef> // before frame.h, which uses size_t

#include "vga/frame.h"
#include <cstdint>

namespace pc {

// What a back end hands its input to, as it arrives.
class HostInput {
  public:
    virtual ~HostInput() = default;
    // A key with an ASCII code (Enter is 0Dh).
    virtual void key(uint8_t code) = 0;
    // A key that DOS delivers as 0 and then its scan code.
    virtual void extended_key(uint8_t scan_code) = 0;
    // The pointer at pixel (x, y) of the last frame presented, with the
    // buttons held: bit 0 left, 1 right, 2 middle.
    virtual void pointer(int x, int y, uint16_t buttons) = 0;
    // The user asked the host for a picture of what the window shows (a
    // key of the host's own, which the program does not see).
    virtual void screenshot() = 0;
};

class Display {
  public:
    virtual ~Display() = default;

    // Takes the user's input while shown and is presented at every retrace,
    // so it follows real time: a window, or the terminal.
    virtual bool interactive() const = 0;
    // Keys and the mouse come from the back end's own events; false where
    // keys come from standard input (the terminal, headless).
    virtual bool takes_keys() const = 0;

    // Shows `frame`, bringing the window up first if it is not shown.
    virtual void present(const Frame& frame) = 0;
    // Takes the window away (text mode).
    virtual void hide() = 0;
    virtual bool shown() const = 0;
    // What the window shows now, scaled as it is on the desktop; false when
    // nothing is shown.
    virtual bool capture(Frame& out) = 0;

    enum class Pumped { Nothing, Input, Closed };
    // Handles the events that arrived since the last call and passes the
    // input on to `input`. Closed: the user closed the window.
    virtual Pumped pump(HostInput& input) = 0;

    // The program waits with nothing to do: gives up the processor for
    // about `ms`. A back end whose host runs an event loop returns to it here.
    virtual void pause(int ms);
};

// The 4:3 window size for a frame at a given scale: at least `scale` window
// pixels per frame pixel in both directions.
void window_size_for(int frame_width, int frame_height, int scale, int& width, int& height);

} // namespace pc
