// The machine's pace: how often it looks at the user's side (the window's
// events, a terminal's keys) while the program works, when a frame is
// presented, and how long a program that only waits gives up the processor.
//
// While the program works, the window is looked at every 256 interrupt
// points, and then only when 4 ms have passed since the last look; each look
// presents the frame of a retrace that has begun since the previous one.
// When the program waits for input, a changed picture is presented at once
// (see Screen::present_at_wait), and a program that did nothing since its
// last wait sleeps about 5 ms in real time, or until the window has an event.
// Headless runs on the virtual clock never sleep.
#pragma once

#include "input.h"

namespace pc {

class Screen;

class Pace {
  public:
    // `real_time`: the frame clock follows the host's time.
    Pace(Input& input, Screen& screen, bool real_time);

    // Called at every interrupt point: looks at the window when that is due.
    Input::Outcome at_interrupt_point();

    // Called when the program waits for input; `worked` is true when it did
    // something since its last wait. `mouse_can_interrupt` is as for
    // Input::at_wait.
    Input::Outcome at_wait(bool worked, bool mouse_can_interrupt);

  private:
    using SteadyClock = std::chrono::steady_clock;

    bool look_due(SteadyClock::time_point now) const;
    Input::Outcome look(SteadyClock::time_point now);

    Input& input_;
    Screen& screen_;
    bool real_time_;
    int countdown_;
    SteadyClock::time_point last_look_{};
};

} // namespace pc
