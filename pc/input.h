// The user's side of the machine: keys and the mouse from the window, the
// terminal, redirected standard input or the input script, and the rules for
// when they reach the program. Keys go into the keyboard buffer at once,
// unless a mouse report that came before them is still queued: then they
// wait behind it.
// The window's mouse reports are queued with their positions and reach the
// driver one at a time, as a mouse reports: at most one in a pc.h call, and
// the next no sooner than 5 ms after the handler of the previous one
// returned; a button change is never merged or skipped, movements between
// two button changes merge. A button change also waits until the program has
// waited for input (or asked the driver) since the last one reached it, so
// that a program that reads the position after a press or a release has
// seen the one before the next (at most 250 ms, for a program that never
// waits). The script advances one step at each wait and
// its mouse steps go to the driver at once. When no input can come any
// more, the input has ended and the program ends as Ctrl-Break would.
// How often the window is looked at, and when a waiting program sleeps, is
// the pace's to say (pace.h).
#pragma once

#include "host/display.h"
#include "script.h"
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace pc {

class Console;
class MouseDriver;
class Screen;
class StdinKeys;

class Input final : public HostInput {
  public:
    Input(Console& console, StdinKeys& stdin_keys, MouseDriver& mouse, Screen& screen,
          std::optional<ScriptPlayer> script);

    enum class Outcome { Nothing, Input, Ended };

    // Takes what the display and (with a terminal picture up) standard input
    // have brought. Ended when the user closed the window or no key can come
    // any more.
    Outcome look();

    // The program makes its next pc.h call: a mouse report may come in it.
    void begin_call() {
        report_allowed_ = true;
        ++calls_;
    }
    // The program waits for input, outside the mouse handler. It has had the
    // chance to look at whatever the reports of its earlier calls brought.
    void program_waits() {
        if (calls_ != change_call_)
            change_seen_ = true;
    }
    // The program asked the driver for the mouse's state, so it knows the buttons.
    void program_asked_driver() { change_seen_ = true; }

    // A mouse event may be handed to the program now (the machine has
    // checked that interrupts allow it).
    bool mouse_event_due();
    // Hands the program's handler what is due; the machine calls it with
    // interrupts enabled and no handler running.
    void deliver_mouse_events();

    // The clock of the mouse's pace; a test may put its own in.
    using Clock = std::chrono::steady_clock::time_point (*)();
    void set_clock(Clock now) { now_ = now; }

    // What one wait brought.
    struct Waited {
        Outcome outcome = Outcome::Nothing;
        bool slept = false;               // waited on standard input
        const ScriptStep* snap = nullptr; // a script step that asks for a picture
    };
    // The program waits for input: the script advances one step, or standard
    // input is read, waiting up to `stdin_wait_ms` for a key. Ended when no
    // input can come any more; `mouse_can_interrupt` says whether queued
    // mouse events can still reach the program.
    Waited at_wait(int stdin_wait_ms, bool mouse_can_interrupt);

    // True when the user has asked the host for a screenshot since the last call.
    bool take_screenshot_request();

    // HostInput: what the display's pump and standard input pass on.
    void key(uint8_t code) override;
    void extended_key(uint8_t scan_code) override;
    void pointer(int x, int y, uint16_t buttons) override;
    void screenshot() override { screenshot_requested_ = true; }

  private:
    using SteadyClock = std::chrono::steady_clock;

    void perform_script_step(const ScriptStep& step);
    bool ended(bool mouse_can_interrupt) const;
    bool report_due() const;
    bool mouse_pending() const;

    Console& console_;
    StdinKeys& stdin_;
    MouseDriver& mouse_;
    Screen& screen_; // for its display, whose events come here
    std::optional<ScriptPlayer> script_;
    bool screenshot_requested_ = false;

    // The window's mouse reports not yet given to the driver, oldest first.
    struct HeldKey {
        bool extended;
        uint8_t code;
    };
    struct Report {
        int x, y;
        uint16_t buttons;
        std::vector<HeldKey> keys_after; // pressed after this report, before the next
    };
    void hold_or_push(HeldKey key);
    void push_key(HeldKey key);
    std::deque<Report> reports_;
    // The keys held behind the report being given to the driver, while its
    // handler runs: keys typed meanwhile (the handler's calls look at the
    // window too) come after them, not before.
    std::optional<std::vector<HeldKey>> keys_in_delivery_;
    uint16_t reported_buttons_ = 0; // the buttons of the last report given to the driver
    bool report_allowed_ = true;
    SteadyClock::time_point next_report_{};
    // The pc.h calls so far and the one in which the last button change
    // reached the driver; whether the program has looked since then, and how
    // long the next change waits for that at most.
    uint64_t calls_ = 0, change_call_ = 0;
    bool change_seen_ = true;
    SteadyClock::time_point change_held_until_{};
    Clock now_ = &SteadyClock::now;

    // Where the script has put the pointer and which buttons it holds.
    int script_x_ = 0, script_y_ = 0;
    uint16_t script_buttons_ = 0;
};

} // namespace pc
