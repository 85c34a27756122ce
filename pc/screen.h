// What the user sees, and which pictures are kept. The screen scans frames
// out of the adapter and presents them to the display at their retrace; it
// decides the snapshot (the graphics screen as the program last waited on
// it, written when graphics mode ends or the machine shuts down), the window
// capture (what the window showed, written as it goes) and the pictures of
// the script's snap steps. Every rule about what appears in a window or in a
// PNG lives in this unit.
#pragma once

#include <cstddef> // before frame.h, which uses size_t

#include "settings.h"
#include "vga/frame.h"
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

class Vga;
class Display;

class Screen {
  public:
    Screen(const Settings& settings, Vga& vga, std::unique_ptr<Display> display);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Display& display() { return *display_; }
    // True when the display takes the user's input and shows every retrace
    // (a window or the terminal); false headless and after shutdown.
    bool interactive() const { return interactive_; }

    // While the program works: presents the frame of a retrace that has
    // begun since the last call, if the picture changed. Takes the window
    // away in text mode.
    void present_at_retrace();
    // The program waits for input: a changed picture is presented at once,
    // with the start address latched at the last retrace, unless a frame has
    // been presented since that retrace began (then the next retrace brings
    // it), so that the window shows at most one frame a retrace.
    // `clock_stands_still` (virtual timing): presented whatever the retrace.
    void present_at_wait(bool clock_stands_still);

    // The program waits for input; `worked` when it did something since its
    // last wait, so the screen may have changed.
    void at_wait(bool worked);

    // Around a mode set of the video BIOS.
    void before_mode_set();
    void after_mode_set();

    // Takes the script's snap step: writes the screen as it is now, or in
    // text mode the last graphics screen, to `file`. `line` is the script's
    // line, for the message when the write fails.
    void snap(const std::string& file, int line);

    // Writes what the window shows now to a new PNG file in the current
    // folder, named after the program and numbered.
    void screenshot();

    // Writes the snapshot and takes the window away. The display is headless
    // afterwards, so that whatever runs later (other exit handlers) finds no
    // window.
    void shut_down();

  private:
    void hide_window();
    void present_if_changed();
    void capture_graphics_frame();
    void write_snapshot();

    const Settings& settings_;
    Vga& vga_;
    std::unique_ptr<Display> display_;
    bool interactive_;

    uint64_t looked_retrace_ = ~uint64_t{0};    // the retrace of the last look at the picture
    uint64_t presented_retrace_ = ~uint64_t{0}; // the retrace of the last frame presented
    Frame frame_, presented_; // the frame just scanned out, and the one the window shows
    // What `presented_` was scanned out from: the adapter's write count and start.
    uint64_t presented_writes_ = ~uint64_t{0};
    uint16_t presented_start_ = 0;

    // The picture for the snapshot: the screen as the program last waited
    // for input in graphics mode, which is what the user looked at, not the
    // cleared screen a program may leave just before it goes back to text.
    Frame last_graphics_;
    bool snapshot_pending_ = false;
    bool waited_in_graphics_ = false;
    // Nothing the automatic choice found can show the screen, and no
    // snapshot keeps it: said once, at the first graphics mode.
    bool unseen_;
};

} // namespace pc
