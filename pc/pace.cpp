#include "pace.h"

#include "screen.h"

namespace pc {

namespace {

// The window is looked at every this many interrupt points, and then only
// when this much time has passed since the last look.
constexpr int kLookEveryPoints = 256;
constexpr auto kLookInterval = std::chrono::milliseconds(4);
// A waiting program with nothing to do sleeps this long while a person watches.
constexpr int kIdleSleepMs = 5;

} // namespace

Pace::Pace(Input& input, Screen& screen, bool real_time)
    : input_(input), screen_(screen), real_time_(real_time), countdown_(kLookEveryPoints) {}

bool Pace::look_due(SteadyClock::time_point now) const {
    return now - last_look_ >= kLookInterval;
}

Input::Outcome Pace::look(SteadyClock::time_point now) {
    last_look_ = now;
    countdown_ = kLookEveryPoints;
    Input::Outcome outcome = input_.look();
    if (input_.take_screenshot_request())
        screen_.screenshot();
    return outcome;
}

Input::Outcome Pace::at_interrupt_point() {
    if (!screen_.interactive() || --countdown_ > 0)
        return Input::Outcome::Nothing;
    countdown_ = kLookEveryPoints;
    auto now = SteadyClock::now();
    if (!look_due(now))
        return Input::Outcome::Nothing;
    Input::Outcome outcome = look(now);
    if (outcome != Input::Outcome::Ended)
        screen_.present_at_retrace();
    return outcome;
}

Input::Outcome Pace::at_wait(bool worked, bool mouse_can_interrupt) {
    bool happened = false;
    bool interactive = screen_.interactive();
    // A person is watching (real time, or a window or the terminal picture):
    // a waiting-only program gives up the processor.
    bool gives_up = real_time_ || interactive;
    if (interactive) {
        // A waiting-only loop is paced by the sleep below; a working one by
        // the interval.
        auto now = SteadyClock::now();
        if (!worked || look_due(now)) {
            Input::Outcome looked = look(now);
            if (looked == Input::Outcome::Ended)
                return looked;
            happened = looked == Input::Outcome::Input;
        }
        // A virtual clock stands still while the program waits: what it drew
        // before the wait is shown all the same.
        screen_.present_at_wait(!real_time_);
    }
    Input::Waited waited = input_.at_wait(worked     ? 0
                                          : gives_up ? kIdleSleepMs
                                                     : 1,
                                          mouse_can_interrupt);
    if (waited.outcome == Input::Outcome::Ended)
        return waited.outcome;
    if (waited.snap)
        screen_.snap(waited.snap->text, waited.snap->line);
    happened = happened || waited.outcome == Input::Outcome::Input;
    if (!happened && !waited.slept && !worked && gives_up)
        screen_.display().pause(kIdleSleepMs);
    return happened ? Input::Outcome::Input : Input::Outcome::Nothing;
}

} // namespace pc
