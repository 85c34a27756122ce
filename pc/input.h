// The user's side of the machine: keys and the mouse from the window, the
// terminal, redirected standard input or the input script, and the rules
// for when they reach the program. The window's events are looked at now
// and then inside pc.h calls; keys go into the keyboard buffer at once,
// unless a mouse report that came before them is still queued: then they
// wait behind it.
// The window's mouse reports are queued with their positions and reach the
// driver one at a time, as a mouse reports: at most one in a pc.h call, and
// the next no sooner than 5 ms after the handler of the previous one
// returned; a button change is never merged or skipped, movements between
// two button changes merge. The script advances one step at each wait and
// its mouse steps go to the driver at once. When no input can come any
// more, the input has ended and the program ends as Ctrl-Break would.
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

class Input final : public HostInput {
  public:
    // `real_time`: a waiting program sleeps in real time between looks.
    Input(Console& console, MouseDriver& mouse, Screen& screen, std::optional<ScriptPlayer> script,
          bool real_time);

    enum class Outcome { Nothing, Input, Ended };

    // At an interrupt point: the window's events, at most a few hundred
    // times a second. Ended when the user closed the window.
    Outcome at_interrupt_point();

    // The program makes its next pc.h call: a mouse report may come in it.
    void begin_call() { report_allowed_ = true; }

    // A mouse event may be handed to the program now (the machine has
    // checked that interrupts allow it).
    bool mouse_event_due();
    // Hands the program's handler what is due; the machine calls it with
    // interrupts enabled and no handler running.
    void deliver_mouse_events();

    // The clock of the mouse's pace; a test may put its own in.
    using Clock = std::chrono::steady_clock::time_point (*)();
    void set_clock(Clock now) { now_ = now; }

    // The program waits for input; `worked` when it did something since its
    // last wait. The script advances one step, standard input is read, a
    // waiting-only program gives up the processor. Ended when no input can
    // come any more; `mouse_can_interrupt` says whether queued mouse events
    // can still reach the program.
    Outcome at_wait(bool worked, bool mouse_can_interrupt);

    // HostInput: what the display's pump passes on.
    void key(uint8_t code) override;
    void extended_key(uint8_t scan_code) override;
    void pointer(int x, int y, uint16_t buttons) override;
    void screenshot() override;

  private:
    using SteadyClock = std::chrono::steady_clock;

    bool pump_due(SteadyClock::time_point now) const;
    Outcome pump(SteadyClock::time_point now, bool waiting);
    bool perform_script_step(const ScriptStep& step);
    bool ended(bool mouse_can_interrupt) const;
    bool mouse_pending() const;

    Console& console_;
    MouseDriver& mouse_;
    Screen& screen_;
    std::optional<ScriptPlayer> script_;
    bool real_time_;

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
    uint16_t reported_buttons_ = 0; // the buttons of the last report given to the driver
    bool report_allowed_ = true;
    SteadyClock::time_point next_report_{};
    Clock now_ = &SteadyClock::now;

    // Where the script has put the pointer and which buttons it holds.
    int script_x_ = 0, script_y_ = 0;
    uint16_t script_buttons_ = 0;

    int pump_countdown_;
    SteadyClock::time_point last_pump_{};
};

} // namespace pc
