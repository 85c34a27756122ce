#include "screen.h"

#include "host/display.h"
#include "host/png_file.h"
#include "vga/vga.h"
#include <cstdio>
#include <utility>

namespace pc {

Screen::Screen(const Settings& settings, Vga& vga, std::unique_ptr<Display> display)
    : settings_(settings), vga_(vga), display_(std::move(display)),
      interactive_(display_->interactive()) {}

Screen::~Screen() = default;

void Screen::hide_window() {
    if (!display_->shown())
        return;
    if (!settings_.window_capture.empty()) {
        Frame shown;
        std::string error;
        if (display_->capture(shown) && !write_png(settings_.window_capture, shown, error))
            std::fprintf(stderr, "cannot write the window capture %s: %s\n",
                         settings_.window_capture.c_str(), error.c_str());
    }
    display_->hide();
}

void Screen::present_if_due() {
    if (!vga_.graphics_mode()) {
        hide_window();
        return;
    }
    uint64_t retrace = vga_.retraces();
    if (display_->shown() && retrace == presented_retrace_)
        return;
    presented_retrace_ = retrace;
    // A waiting program's still screen is not scanned out again at every retrace.
    if (display_->shown() && vga_.writes() == presented_writes_ &&
        vga_.display_start() == presented_start_)
        return;
    presented_writes_ = vga_.writes();
    presented_start_ = vga_.display_start();
    vga_.render(frame_);
    // An unchanged picture costs the window nothing; it redraws itself when exposed.
    if (display_->shown() && frame_.width == presented_.width &&
        frame_.height == presented_.height && frame_.pixels == presented_.pixels)
        return;
    display_->present(frame_);
    std::swap(frame_, presented_);
}

void Screen::at_wait(bool worked) {
    bool keeps_pictures = !settings_.snapshot.empty() || !settings_.window_capture.empty();
    if (keeps_pictures && worked && vga_.graphics_mode()) {
        vga_.render(last_graphics_);
        waited_in_graphics_ = true;
    }
}

void Screen::capture_graphics_frame() {
    if (vga_.graphics_mode())
        vga_.render(last_graphics_);
}

void Screen::write_snapshot() {
    if (!snapshot_pending_ || settings_.snapshot.empty() || last_graphics_.width == 0)
        return;
    snapshot_pending_ = false;
    std::string error;
    if (!write_png(settings_.snapshot, last_graphics_, error))
        std::fprintf(stderr, "cannot write the snapshot %s: %s\n", settings_.snapshot.c_str(),
                     error.c_str());
}

void Screen::before_mode_set() {
    if (!vga_.graphics_mode())
        return;
    if (!waited_in_graphics_)
        capture_graphics_frame(); // the picture the mode set is about to clear
    write_snapshot();
    if (interactive_ && display_->shown())
        display_->present(last_graphics_); // the window's last picture is the latest
}

void Screen::after_mode_set() {
    if (vga_.graphics_mode()) {
        snapshot_pending_ = !settings_.snapshot.empty();
        waited_in_graphics_ = false;
    }
    if (interactive_) {
        presented_retrace_ = ~uint64_t{0};
        presented_writes_ = ~uint64_t{0};
        presented_ = Frame{};
        present_if_due();
    }
}

void Screen::snap(const std::string& file, int line) {
    Frame shot;
    if (vga_.graphics_mode())
        vga_.render(shot);
    else
        shot = last_graphics_;
    std::string error;
    if (!write_png(file, shot, error))
        std::fprintf(stderr, "script line %d: cannot write the snapshot %s: %s\n", line,
                     file.c_str(), error.c_str());
}

void Screen::shut_down() {
    capture_graphics_frame();
    write_snapshot();
    if (display_) {
        hide_window();
        display_ = make_headless_display();
        interactive_ = false;
    }
}

} // namespace pc
