/*
 * Scans pictures out of the adapter and decides whether each goes to the display, to a PNG file or
 * nowhere. Two look calls, one for a working program and one for a waiting one, share the retrace
 * numbers and end in present_if_changed, which drops a picture equal to the one shown. Separately,
 * last_graphics_ is filled at waits and before a mode set or shutdown, and feeds the snapshot. A
 * mode set needs before_mode_set first, while the old picture still exists, and after_mode_set
 * next, which forgets what was presented.
 */
#include "screen.h"

#include "host/display_choice.h"
#include "pc_host.h"
#include "vga/vga.h"
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <utility>

namespace pc {

namespace {

// Screenshots a folder takes before the names run out.
constexpr int kMaxScreenshots = 9999;

bool write_frame(const std::string& path, const Frame& frame, std::string& error) {
    // The product is taken as size_t, so large dimensions cannot overflow an int; 320 by 200 needs
    // exactly 64000 pixels.
    if (frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height) {
        error = "no picture to write";
        return false;
    }
    return write_png(path, frame.width, frame.height, frame.pixels.data(), error);
}

constexpr char kUnseenHint[] =
    "nothing can show the screen here (no desktop for a window, and standard output is not a "
    "terminal that can draw): PC_SNAPSHOT=FILE.png keeps its picture, PC_DISPLAY=headless runs "
    "without one";

} // namespace

// The initializers rely on the member order in the class: display_ takes ownership before
// interactive_ asks it, and unseen_ reads interactive_.
Screen::Screen(const Settings& settings, Vga& vga, std::unique_ptr<Display> display)
    : settings_(settings), vga_(vga), display_(std::move(display)),
      interactive_(display_->interactive()),
      unseen_(settings.display == DisplayKind::Auto && !interactive_ && settings.snapshot.empty()) {
}

// Defined here, where Display is complete, because unique_ptr has to delete one.
Screen::~Screen() = default;

void Screen::hide_window() {
    if (!display_->shown())
        return;
    // The capture comes before hide(), while there is still a window to read.
    if (!settings_.window_capture.empty()) {
        Frame shown;
        std::string error;
        if (display_->capture(shown) && !write_frame(settings_.window_capture, shown, error))
            std::fprintf(stderr, "cannot write the window capture %s: %s\n",
                         settings_.window_capture.c_str(), error.c_str());
    }
    display_->hide();
}

void Screen::present_at_retrace() {
    if (!vga_.graphics_mode()) {
        hide_window();
        return;
    }
    uint64_t retrace = vga_.retraces();
    if (display_->shown() && retrace == looked_retrace_)
        return;
    looked_retrace_ = retrace;
    present_if_changed();
}

void Screen::present_at_wait(bool clock_stands_still) {
    if (!vga_.graphics_mode()) {
        hide_window();
        return;
    }
    uint64_t retrace = vga_.retraces();
    // Compares with the last frame presented, not the last look. If a look at retrace 100 found no
    // change, a wait in retrace 100 may still present; after that, further waits in it return
    // here.
    if (display_->shown() && retrace == presented_retrace_ && !clock_stands_still)
        return;
    looked_retrace_ = retrace;
    present_if_changed();
}

void Screen::present_if_changed() {
    // A waiting program's still screen is not scanned out again at every look.
    if (display_->shown() && vga_.writes() == presented_writes_ &&
        vga_.display_start() == presented_start_)
        return;
    // Recorded even if the pixels turn out equal, so rewriting the same picture costs one render,
    // not one at every look.
    presented_writes_ = vga_.writes();
    presented_start_ = vga_.display_start();
    vga_.render(frame_);
    // An unchanged picture costs the window nothing; it redraws itself when exposed.
    if (display_->shown() && frame_.width == presented_.width &&
        frame_.height == presented_.height && frame_.pixels == presented_.pixels)
        return;
    display_->present(frame_);
    presented_retrace_ = looked_retrace_;
    // Keeps the shown picture without copying its pixels; frame_ gets the old buffer to render
    // into next.
    std::swap(frame_, presented_);
}

void Screen::at_wait(bool worked) {
    bool keeps_pictures = !settings_.snapshot.empty() || !settings_.window_capture.empty();
    // Without new work the picture kept at the last wait still holds, so the render is skipped.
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
    // Cleared before the write, so a failed write is reported once and not tried again until
    // graphics mode is next set.
    snapshot_pending_ = false;
    std::string error;
    if (!write_frame(settings_.snapshot, last_graphics_, error))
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
        if (unseen_) {
            std::fprintf(stderr, "%s\n", kUnseenHint);
            unseen_ = false;
        }
    }
    if (interactive_) {
        // All ones stands for "none yet": the new mode's first picture is rendered and presented
        // even if the counters have not moved.
        looked_retrace_ = ~uint64_t{0};
        presented_retrace_ = ~uint64_t{0};
        presented_writes_ = ~uint64_t{0};
        presented_ = Frame{};
        present_at_retrace();
    }
}

void Screen::snap(const std::string& file, int line) {
    Frame shot;
    if (vga_.graphics_mode())
        vga_.render(shot);
    else
        shot = last_graphics_;
    std::string error;
    if (!write_frame(file, shot, error))
        std::fprintf(stderr, "script line %d: cannot write the snapshot %s: %s\n", line,
                     file.c_str(), error.c_str());
}

void Screen::screenshot() {
    Frame shown;
    if (!display_->shown() || !display_->capture(shown))
        return;
    const char* program = program_invocation_short_name;
    std::string stem = program && *program ? program : "screen";
    for (int n = 1; n <= kMaxScreenshots; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "_%03d.png", n);
        std::string name = stem + number;
        struct stat st;
        // Only a name known not to exist is used. lstat also counts a dangling link as taken, and
        // other errors skip the name.
        if (lstat(name.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        std::string error;
        if (write_frame(name, shown, error))
            std::fprintf(stderr, "screenshot written to %s\n", name.c_str());
        else
            std::fprintf(stderr, "cannot write the screenshot %s: %s\n", name.c_str(),
                         error.c_str());
        return;
    }
    std::fprintf(stderr, "cannot write a screenshot: %s_001.png to _%03d.png all exist\n",
                 stem.c_str(), kMaxScreenshots);
}

void Screen::shut_down() {
    // In graphics mode the screen as it stands now replaces the picture of the last wait; in text
    // mode that picture stays.
    capture_graphics_frame();
    write_snapshot();
    if (display_) {
        hide_window();
        display_ = make_headless_display();
        interactive_ = false;
    }
}

} // namespace pc
