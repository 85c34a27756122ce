// The user's side of the machine: keys and the mouse from the window, the
// terminal, redirected standard input or the input script, and the rules
// for when they reach the program. The window's events are looked at now
// and then inside pc.h calls; the script advances one step at each wait;
// the mouse driver's queued events go to the program's handler at
// interrupt points. When no input can come any more, the input has ended
// and the program ends as Ctrl-Break would.
#pragma once

#include "host/display.h"
#include "script.h"
#include "settings.h"
#include <chrono>
#include <optional>

namespace pc {

class Console;
class MouseDriver;
class Screen;

class Input final : public HostInput {
  public:
    // `real_time`: a waiting program sleeps in real time between looks.
    Input(const Settings& settings, Console& console, MouseDriver& mouse, Screen& screen,
          std::optional<ScriptPlayer> script, bool real_time);

    enum class Outcome { Nothing, Input, Ended };

    // At an interrupt point: the window's events, at most a few hundred
    // times a second. Ended when the user closed the window.
    Outcome at_interrupt_point();

    // A mouse event may be handed to the program now (the machine has
    // checked that interrupts allow it).
    bool mouse_event_due() const;
    // Hands the program's handler what is due; the machine calls it with
    // interrupts enabled and no handler running.
    void deliver_mouse_events();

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

  private:
    using SteadyClock = std::chrono::steady_clock;

    bool pump_due(SteadyClock::time_point now) const;
    Outcome pump(SteadyClock::time_point now);
    bool perform_script_step(const ScriptStep& step);
    bool ended(bool mouse_can_interrupt) const;

    Console& console_;
    MouseDriver& mouse_;
    Screen& screen_;
    std::optional<ScriptPlayer> script_;
    bool real_time_;

    // Where the script has put the pointer and which buttons it holds.
    int script_x_ = 0, script_y_ = 0;
    uint16_t script_buttons_ = 0;

    int pump_countdown_;
    SteadyClock::time_point last_pump_{};
};

} // namespace pc
