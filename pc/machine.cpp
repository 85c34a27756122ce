#include "machine.h"

#include "bios/video_bios.h"
#include "cpu.h"
#include "dos/console.h"
#include "dos/dos_files.h"
#include "dos/mouse_driver.h"
#include "host/display_choice.h"
#include "host/stdin_keys.h"
#include "input.h"
#include "pace.h"
#include "screen.h"
#include "script.h"
#include "startup.h"
#include "vga/vga.h"
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace pc {

namespace {

// The machine shuts down at exit, whichever way it was built.
void install_exit_hook(void (*shut_down)()) {
    static bool installed = false;
    if (!installed) {
        std::atexit(shut_down);
        installed = true;
    }
}

} // namespace

void Machine::shut_down_at_exit() {
    if (current_)
        current_->shut_down();
}

void Machine::current_file_point() {
    if (current_)
        current_->file_point();
}

struct Machine::Impl {
    Settings settings;
    Vga vga;
    MouseDriver mouse;
    Console console;
    StdinKeys stdin_keys;
    Cpu cpu;
    Screen screen;
    Input input;
    Pace pace;
    bool real_time;

    bool interrupts = true;
    bool in_handler = false;
    // Interrupt points so far, and at the end of the last wait: more than the
    // waiting calls' own two in between means the program did something.
    uint64_t points = 0, points_after_wait = 0;
    int waits_in_call = 0;
    bool shut = false;
    bool ending = false; // input ended where the program could not end yet

    Impl(const Settings& s, std::unique_ptr<Display> d, std::optional<ScriptPlayer> player,
         bool real)
        : settings(s), vga(real ? Clock::Real : Clock::Virtual), mouse(s.mouse),
          stdin_keys(!player), cpu(s), screen(settings, vga, std::move(d)),
          input(console, stdin_keys, mouse, screen, std::move(player)), pace(input, screen, real),
          real_time(real) {
        bios_set_mode(vga, 0x03); // the power-on self test leaves text mode
    }

    void deliver_mouse_events();
};

namespace {

// A machine that cannot be built as set up stops the program: one line on
// standard error and status 2, as a bad setting does.
[[noreturn]] void stop(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
}

std::unique_ptr<Display> display_for(const Settings& settings) {
    std::string error;
    auto display = make_display(settings, error);
    if (!display)
        stop(error);
    return display;
}

std::optional<Script> script_for(const Settings& settings) {
    if (settings.script.empty())
        return std::nullopt;
    std::string error;
    auto script = load_script(settings.script, error);
    if (!script)
        stop(error);
    return script;
}

bool real_time_for(const Settings& settings, const Display& display) {
    switch (settings.timing) {
    case TimingKind::Real:
        return true;
    case TimingKind::Virtual:
        return false;
    case TimingKind::Auto:
        break;
    }
    return display.interactive();
}

} // namespace

Machine::Machine(const Settings& settings, std::optional<Script> script) {
    set_dos_interrupt_point(current_file_point);
    std::optional<ScriptPlayer> player;
    if (script)
        player.emplace(std::move(*script));
    auto display = display_for(settings);
    bool real = real_time_for(settings, *display);
    impl_ = std::make_unique<Impl>(settings, std::move(display), std::move(player), real);
    bus_view_ = {&impl_->vga, &impl_->mouse, &impl_->screen, &impl_->points};
}

Machine::~Machine() {
    shut_down();
}

// Kept out of Machine::get, whose fast path every pc.h call takes.
[[gnu::noinline]] Machine& Machine::build_from_environment() {
    // The script the load-time check parsed: it is not read a second time.
    current_ = new Machine(startup_settings(), take_startup_script());
    install_exit_hook(shut_down_at_exit);
    return *current_;
}

Machine& Machine::reset(const Settings& settings) {
    delete current_;
    current_ = nullptr;
    current_ = new Machine(settings, script_for(settings)); // a bad script stops us here
    install_exit_hook(shut_down_at_exit);
    return *current_;
}

const Settings& Machine::settings() const {
    return impl_->settings;
}
Vga& Machine::vga() {
    return impl_->vga;
}
MouseDriver& Machine::mouse() {
    return impl_->mouse;
}
Console& Machine::console() {
    return impl_->console;
}
Cpu& Machine::cpu() {
    return impl_->cpu;
}
Display& Machine::display() {
    return impl_->screen.display();
}
bool Machine::real_time() const {
    return impl_->real_time;
}

bool Machine::interrupts_enabled() const {
    return impl_->interrupts;
}
void Machine::set_interrupts_enabled(bool on) {
    impl_->interrupts = on;
}

void Machine::interrupt_point() {
    Impl& m = *impl_;
    // The handler's own calls are part of the report it handles.
    if (!m.in_handler) {
        m.input.begin_call();
        m.waits_in_call = 0;
    }
    point();
}

void Machine::file_point() {
    Impl& m = *impl_;
    if (!m.in_handler) {
        m.input.begin_call();
        m.waits_in_call = 0;
    }
    point(false);
}

void Machine::point(bool may_end) {
    Impl& m = *impl_;
    ++m.points;
    if (m.pace.at_interrupt_point() == Input::Outcome::Ended)
        m.ending = true; // a window closes once: remembered until it can end
    if (m.ending && may_end)
        ctrl_break();
    if (m.interrupts && !m.in_handler && m.input.mouse_event_due())
        m.deliver_mouse_events();
}

void Machine::Impl::deliver_mouse_events() {
    // The handler calls pc functions itself; their interrupt points must not
    // start it again.
    in_handler = true;
    input.deliver_mouse_events();
    // The interrupt returns with the flags of the code it interrupted,
    // which had interrupts enabled, whatever the handler left.
    interrupts = true;
    in_handler = false;
}

void Machine::waiting_for_input() {
    Impl& m = *impl_;
    // A call that waits again and again (getch) gives the program nothing to
    // look at in between: each round may bring a mouse report of its own.
    if (m.waits_in_call++ > 0 && !m.in_handler)
        m.input.begin_call();
    if (!m.in_handler)
        m.input.program_waits();
    // A program that works between its key tests (an animation) is not
    // slowed down; one that only waits sleeps a little in real time.
    bool worked = m.points - m.points_after_wait > 2;
    m.screen.at_wait(worked);
    m.points_after_wait = m.points;
    if (m.pace.at_wait(worked, m.interrupts) == Input::Outcome::Ended)
        ctrl_break();
    // What the wait brought (a script's mouse step) is handled before the call returns.
    point();
}

void Machine::software_interrupt(int intno, REGS& regs, SREGS& segs) {
    Impl& m = *impl_;
    switch (intno) {
    case 0x10: {
        bool mode_set = regs.h.ah == 0x00;
        if (mode_set)
            m.screen.before_mode_set();
        video_bios(m.vga, m.settings, regs, segs);
        if (mode_set)
            m.screen.after_mode_set();
        break;
    }
    case 0x11:
        regs.x.ax = m.settings.equipment;
        break;
    case 0x21:
        if (regs.h.ah == 0x35) {
            // Only the mouse vector matters to the kit; a real one is any
            // non-null address, the others read as null.
            static const uint8_t mouse_vector_marker = 0xCF; // IRET
            bool mouse = regs.h.al == 0x33 && m.mouse.installed();
            segs.es = mouse ? &mouse_vector_marker : nullptr;
            regs.x.bx = mouse ? 0x0010 : 0x0000;
        }
        break;
    case 0x33:
        if (m.mouse.installed()) {
            m.mouse.interrupt(regs, segs);
            if (!m.in_handler)
                m.input.program_asked_driver();
        }
        break;
    default:
        break;
    }
}

void Machine::shut_down() {
    if (!impl_ || impl_->shut)
        return;
    Impl& m = *impl_;
    m.shut = true;
    m.screen.shut_down();
    m.stdin_keys.restore_terminal();
}

void Machine::ctrl_break() {
    shut_down();
    std::fflush(nullptr);
    std::exit(0);
}

} // namespace pc
