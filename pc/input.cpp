#include "input.h"

#include "dos/console.h"
#include "dos/mouse_driver.h"
#include "host/stdin_keys.h"
#include "screen.h"

namespace pc {

namespace {

// Script mouse events handed to the program at one interrupt point, at most.
constexpr int kMaxEventsPerPoint = 64;
// A mouse reports about 200 times a second: this long after the handler of
// one report returned, the next may come.
constexpr auto kReportInterval = std::chrono::milliseconds(5);
// A button change waits at most this long for the program to look at the last one.
constexpr auto kChangeHoldLimit = std::chrono::milliseconds(250);
// Keys held behind one mouse report, at most.
constexpr size_t kMaxHeldKeys = 15;

} // namespace

Input::Input(Console& console, StdinKeys& stdin_keys, MouseDriver& mouse, Screen& screen,
             std::optional<ScriptPlayer> script)
    : console_(console), stdin_(stdin_keys), mouse_(mouse), screen_(screen),
      script_(std::move(script)) {}

// A key pressed after a mouse report that has not reached the driver yet
// waits behind it, as it would on a PC where the report came first: so a
// key typed right after a drag never overtakes the drag's release.
void Input::key(uint8_t code) {
    hold_or_push({false, code});
}

void Input::extended_key(uint8_t scan_code) {
    hold_or_push({true, scan_code});
}

void Input::hold_or_push(HeldKey key) {
    std::vector<HeldKey>* held = nullptr;
    if (!reports_.empty())
        held = &reports_.back().keys_after;
    else if (keys_in_delivery_)
        held = &*keys_in_delivery_;
    if (!held) {
        push_key(key);
        return;
    }
    // The keyboard buffer of a PC holds 15 keys; past that they were lost too.
    if (held->size() < kMaxHeldKeys)
        held->push_back(key);
}

void Input::push_key(HeldKey key) {
    if (key.extended)
        console_.push_extended(key.code);
    else
        console_.push_key(key.code);
}

void Input::pointer(int x, int y, uint16_t buttons) {
    // A movement with the buttons as they were before it takes the place of
    // the movement queued before it; a button change always gets its own
    // report. So the queue holds at most one movement between two changes.
    if (!reports_.empty()) {
        uint16_t before_last =
            reports_.size() >= 2 ? reports_[reports_.size() - 2].buttons : reported_buttons_;
        Report& last = reports_.back();
        if (last.buttons == buttons && before_last == buttons && last.keys_after.empty()) {
            last.x = x;
            last.y = y;
            return;
        }
    }
    reports_.push_back({x, y, buttons, {}});
}

bool Input::take_screenshot_request() {
    bool asked = screenshot_requested_;
    screenshot_requested_ = false;
    return asked;
}

Input::Outcome Input::look() {
    Display& display = screen_.display();
    Outcome outcome = Outcome::Nothing;
    // A shown terminal leaves the keys to standard input.
    bool from_stdin = display.shown() && !display.takes_keys();
    if (from_stdin && stdin_.poll(0, *this))
        outcome = Outcome::Input;
    Display::Pumped pumped = display.pump(*this);
    if (pumped == Display::Pumped::Closed)
        return Outcome::Ended;
    if (pumped == Display::Pumped::Input)
        outcome = Outcome::Input;
    // No more keys can come: like a window closed. (In text mode the
    // program ends at its next wait.)
    if (from_stdin && !script_ && stdin_.ended() && !console_.key_waiting() && !mouse_pending())
        return Outcome::Ended;
    return outcome;
}

bool Input::mouse_pending() const {
    return mouse_.event_pending() || !reports_.empty();
}

bool Input::report_due() const {
    if (!report_allowed_ || reports_.empty())
        return false;
    auto now = now_();
    if (now < next_report_)
        return false;
    bool change = reports_.front().buttons != reported_buttons_;
    return !change || change_seen_ || now >= change_held_until_;
}

bool Input::mouse_event_due() {
    return mouse_.event_pending() || report_due();
}

void Input::deliver_mouse_events() {
    if (!mouse_.event_pending()) {
        // The next report of the window's mouse reaches the driver, which
        // queues an event if the handler's mask asks for it.
        if (!report_due())
            return;
        Report report = std::move(reports_.front());
        reports_.pop_front();
        if (report.buttons != reported_buttons_) {
            change_seen_ = false;
            change_call_ = calls_;
            change_held_until_ = now_() + kChangeHoldLimit;
        }
        reported_buttons_ = report.buttons;
        report_allowed_ = false;
        keys_in_delivery_ = std::move(report.keys_after);
        mouse_.host_input(report.x, report.y, report.buttons);
        if (mouse_.event_pending())
            mouse_.deliver_one();
        std::vector<HeldKey> keys = std::move(*keys_in_delivery_);
        keys_in_delivery_.reset();
        for (HeldKey key : keys)
            push_key(key);
        next_report_ = now_() + kReportInterval;
        return;
    }
    // Bounded, so that a driver that cannot deliver (no handler) never hangs us.
    for (int n = 0; n < kMaxEventsPerPoint && mouse_.event_pending(); ++n)
        mouse_.deliver_one();
}

void Input::perform_script_step(const ScriptStep& step) {
    switch (step.kind) {
    case ScriptStep::Key:
        if (step.extended)
            console_.push_extended(step.code);
        else
            console_.push_key(step.code);
        return;
    case ScriptStep::Move:
        script_x_ = step.x;
        script_y_ = step.y;
        mouse_.host_input(step.x, step.y, script_buttons_);
        return;
    case ScriptStep::Press:
        script_buttons_ = static_cast<uint16_t>(script_buttons_ | step.button);
        mouse_.host_input(script_x_, script_y_, script_buttons_);
        return;
    case ScriptStep::Release:
        script_buttons_ = static_cast<uint16_t>(script_buttons_ & ~step.button);
        mouse_.host_input(script_x_, script_y_, script_buttons_);
        return;
    case ScriptStep::Snap: // the pace's, which hands it to the screen
    case ScriptStep::Type: // the player hands its keys out as Key steps
    case ScriptStep::Wait:
        return;
    }
}

bool Input::ended(bool mouse_can_interrupt) const {
    // A script speaks for the user in every back end: once it has run out, a
    // shown window or terminal picture does not keep the program waiting.
    if (script_) {
        if (!script_->finished())
            return false;
    } else if (screen_.interactive() && screen_.display().shown()) {
        return false; // the user is still there
    }
    if (!stdin_.ended())
        return false;
    return !(mouse_can_interrupt && mouse_pending());
}

Input::Waited Input::at_wait(int stdin_wait_ms, bool mouse_can_interrupt) {
    Waited waited;
    if (script_ && !script_->finished()) {
        const ScriptStep* step = script_->advance();
        if (step && step->kind != ScriptStep::Wait) {
            if (step->kind == ScriptStep::Snap)
                waited.snap = step;
            else
                perform_script_step(*step);
            waited.outcome = Outcome::Input;
        }
    } else if (!stdin_.ended() && !screen_.display().shown()) {
        // With a window shown, keys come from it; otherwise from standard input.
        if (stdin_.poll(stdin_wait_ms, *this))
            waited.outcome = Outcome::Input;
        waited.slept = true;
    } else if (ended(mouse_can_interrupt)) {
        waited.outcome = Outcome::Ended;
    }
    return waited;
}

} // namespace pc
