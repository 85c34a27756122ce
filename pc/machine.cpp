#include "machine.h"

#include "bios/video_bios.h"
#include "cpu.h"
#include "dos/console.h"
#include "dos/dos_files.h"
#include "dos/mouse_driver.h"
#include "host/display.h"
#include "host/png_writer.h"
#include "script.h"
#include "vga/frame.h"
#include "vga/vga.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace pc {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Window events are looked at every this many interrupt points, and then
// only when this much time has passed since the last look.
constexpr int kPumpEveryCalls = 256;
constexpr auto kPumpInterval = std::chrono::milliseconds(4);
// A waiting program with nothing to do sleeps this long in real time.
constexpr int kIdleSleepMs = 5;
// Mouse events handed to the program at one interrupt point, at most.
constexpr int kMaxEventsPerPoint = 64;

Machine* current = nullptr;
bool exit_hook_installed = false;

void shut_down_at_exit() {
    if (current)
        current->shut_down();
}

void current_interrupt_point() {
    if (current)
        current->interrupt_point();
}

} // namespace

struct Machine::Impl {
    Settings settings;
    Vga vga;
    MouseDriver mouse;
    Console console;
    Cpu cpu;
    std::unique_ptr<Display> display;
    std::optional<ScriptPlayer> script;
    bool real_time;
    bool window;

    bool interrupts = true;
    bool in_handler = false;

    // Where the script has put the pointer and which buttons it holds.
    int script_x = 0, script_y = 0;
    uint16_t script_buttons = 0;

    int pump_countdown = kPumpEveryCalls;
    SteadyClock::time_point last_pump{};
    uint64_t presented_retrace = ~uint64_t{0};
    Frame frame, presented; // the frame of this retrace, and the one the window shows
    // What `presented` was scanned out from: the adapter's write count and start.
    uint64_t presented_writes = ~uint64_t{0};
    uint16_t presented_start = 0;

    // The picture for the snapshot: the screen as the program last waited
    // for input in graphics mode, which is what the user looked at, not the
    // cleared screen a program may leave just before it goes back to text.
    Frame last_graphics;
    bool snapshot_pending = false;
    bool waited_in_graphics = false;
    // Interrupt points so far, and at the end of the last wait: more than the
    // waiting calls' own two in between means the program did something.
    uint64_t points = 0, points_after_wait = 0;
    bool shut = false;

    Impl(const Settings& s, std::unique_ptr<Display> d, std::optional<ScriptPlayer> player,
         bool real)
        : settings(s), vga(real ? Clock::Real : Clock::Virtual), mouse(s.mouse), console(!player),
          cpu(s), display(std::move(d)), script(std::move(player)), real_time(real),
          window(display->is_window()) {
        bios_set_mode(vga, 0x03); // the power-on self test leaves text mode
    }

    void deliver_mouse_events();
    void slow_point();
    void present_if_due();
    void hide_window();
    void capture_graphics_frame();
    void write_snapshot();
    bool perform(const ScriptStep& step);
    bool input_ended() const;
};

namespace {

std::unique_ptr<Display> display_for(const Settings& settings) {
    std::string error;
    auto display = make_display(settings, error);
    if (!display)
        throw std::runtime_error(error);
    return display;
}

std::optional<ScriptPlayer> script_for(const Settings& settings) {
    if (settings.script.empty())
        return std::nullopt;
    std::string error;
    auto script = load_script(settings.script, error);
    if (!script)
        throw std::runtime_error(error);
    return ScriptPlayer(std::move(*script));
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
    return display.is_window();
}

} // namespace

Machine::Machine(const Settings& settings) {
    set_dos_interrupt_point(current_interrupt_point);
    auto player = script_for(settings); // a bad script stops us before a window opens
    auto display = display_for(settings);
    bool real = real_time_for(settings, *display);
    impl_ = std::make_unique<Impl>(settings, std::move(display), std::move(player), real);
}

Machine::~Machine() {
    shut_down();
}

namespace {

// Kept out of Machine::get, whose fast path every pc.h call takes.
[[gnu::noinline]] Machine& build_from_environment() {
    try {
        current = new Machine(startup_settings());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
    if (!exit_hook_installed) {
        std::atexit(shut_down_at_exit);
        exit_hook_installed = true;
    }
    return *current;
}

} // namespace

Machine& Machine::get() {
    if (current) [[likely]]
        return *current;
    return build_from_environment();
}

Machine& Machine::reset(const Settings& settings) {
    delete current;
    current = nullptr;
    current = new Machine(settings);
    if (!exit_hook_installed) {
        std::atexit(shut_down_at_exit);
        exit_hook_installed = true;
    }
    return *current;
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
    return *impl_->display;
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
    ++m.points;
    if (m.window && --m.pump_countdown <= 0)
        m.slow_point();
    if (m.interrupts && !m.in_handler && m.mouse.event_pending())
        m.deliver_mouse_events();
}

void Machine::Impl::deliver_mouse_events() {
    // The handler calls pc functions itself; their interrupt points must not
    // start it again.
    in_handler = true;
    // Bounded, so that a driver that cannot deliver (no handler) never hangs us.
    for (int n = 0; n < kMaxEventsPerPoint && interrupts && mouse.event_pending(); ++n) {
        mouse.deliver_one();
        // The interrupt returns with the flags of the code it interrupted,
        // which had interrupts enabled, whatever the handler left.
        interrupts = true;
    }
    in_handler = false;
}

void Machine::Impl::slow_point() {
    pump_countdown = kPumpEveryCalls;
    auto now = SteadyClock::now();
    if (now - last_pump < kPumpInterval)
        return;
    last_pump = now;
    if (display->pump(console, mouse) == Display::Pumped::Closed)
        current->ctrl_break();
    present_if_due();
}

void Machine::Impl::hide_window() {
    if (!display->shown())
        return;
    if (!settings.window_capture.empty()) {
        Frame shown;
        std::string error;
        if (display->capture(shown) && !write_png(settings.window_capture, shown, error))
            std::fprintf(stderr, "cannot write the window capture %s: %s\n",
                         settings.window_capture.c_str(), error.c_str());
    }
    display->hide();
}

void Machine::Impl::present_if_due() {
    if (!vga.graphics_mode()) {
        hide_window();
        return;
    }
    uint64_t retrace = vga.retraces();
    if (display->shown() && retrace == presented_retrace)
        return;
    presented_retrace = retrace;
    // A waiting program's still screen is not scanned out again at every retrace.
    if (display->shown() && vga.writes() == presented_writes &&
        vga.display_start() == presented_start)
        return;
    presented_writes = vga.writes();
    presented_start = vga.display_start();
    vga.render(frame);
    // An unchanged picture costs the window nothing; it redraws itself when exposed.
    if (display->shown() && frame.width == presented.width && frame.height == presented.height &&
        frame.pixels == presented.pixels)
        return;
    display->present(frame);
    std::swap(frame, presented);
}

void Machine::Impl::capture_graphics_frame() {
    if (vga.graphics_mode())
        vga.render(last_graphics);
}

void Machine::Impl::write_snapshot() {
    if (!snapshot_pending || settings.snapshot.empty() || last_graphics.width == 0)
        return;
    snapshot_pending = false;
    std::string error;
    if (!write_png(settings.snapshot, last_graphics, error))
        std::fprintf(stderr, "cannot write the snapshot %s: %s\n", settings.snapshot.c_str(),
                     error.c_str());
}

bool Machine::Impl::perform(const ScriptStep& step) {
    switch (step.kind) {
    case ScriptStep::Key:
        if (step.extended)
            console.push_extended(step.code);
        else
            console.push_key(step.code);
        return true;
    case ScriptStep::Move:
        script_x = step.x;
        script_y = step.y;
        mouse.host_input(step.x, step.y, script_buttons);
        return true;
    case ScriptStep::Press:
        script_buttons = static_cast<uint16_t>(script_buttons | step.button);
        mouse.host_input(script_x, script_y, script_buttons);
        return true;
    case ScriptStep::Release:
        script_buttons = static_cast<uint16_t>(script_buttons & ~step.button);
        mouse.host_input(script_x, script_y, script_buttons);
        return true;
    case ScriptStep::Snap: {
        Frame shot;
        if (vga.graphics_mode())
            vga.render(shot);
        else
            shot = last_graphics;
        std::string error;
        if (!write_png(step.file, shot, error))
            std::fprintf(stderr, "script line %d: cannot write the snapshot %s: %s\n", step.line,
                         step.file.c_str(), error.c_str());
        return true;
    }
    case ScriptStep::Wait:
        return true;
    }
    return false;
}

bool Machine::Impl::input_ended() const {
    // A script speaks for the user in every back end: once it has run out, a
    // shown window or terminal picture does not keep the program waiting.
    if (script) {
        if (!script->finished())
            return false;
    } else if (window && display->shown()) {
        return false; // the user is still there
    }
    if (!console.stdin_ended())
        return false;
    return !(interrupts && mouse.event_pending());
}

void Machine::waiting_for_input() {
    Impl& m = *impl_;
    // A program that works between its key tests (an animation) is not
    // slowed down; one that only waits sleeps a little in real time.
    bool worked = m.points - m.points_after_wait > 2;
    bool keeps_pictures = !m.settings.snapshot.empty() || !m.settings.window_capture.empty();
    if (keeps_pictures && worked && m.vga.graphics_mode()) {
        m.vga.render(m.last_graphics);
        m.waited_in_graphics = true;
    }
    m.points_after_wait = m.points;
    bool happened = false;
    bool slept = false;
    auto now = m.window ? SteadyClock::now() : SteadyClock::time_point{};
    // A waiting-only loop is paced by the sleep below; a working one by the interval.
    if (m.window && (!worked || now - m.last_pump >= kPumpInterval)) {
        m.last_pump = now;
        m.pump_countdown = kPumpEveryCalls;
        Display::Pumped pumped = m.display->pump(m.console, m.mouse);
        if (pumped == Display::Pumped::Closed)
            ctrl_break();
        happened = pumped == Display::Pumped::Input;
        m.present_if_due();
    }
    if (m.script && !m.script->finished()) {
        const ScriptStep* step = m.script->advance();
        if (step && step->kind != ScriptStep::Wait)
            happened = m.perform(*step) || happened;
    } else if (!m.console.stdin_ended() && !m.display->shown()) {
        // With a window shown, keys come from it; otherwise from standard input.
        // Waiting in poll keeps a live terminal or pipe from spinning the processor.
        happened = m.console.poll_stdin(worked ? 0 : m.real_time ? kIdleSleepMs : 1) || happened;
        slept = true;
    } else if (m.input_ended()) {
        ctrl_break();
    }
    if (!happened && !slept && !worked && m.real_time)
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
}

void Machine::software_interrupt(int intno, REGS& regs, SREGS& segs) {
    Impl& m = *impl_;
    switch (intno) {
    case 0x10: {
        bool mode_set = regs.h.ah == 0x00;
        if (mode_set && m.vga.graphics_mode()) {
            if (!m.waited_in_graphics)
                m.capture_graphics_frame(); // the picture the mode set is about to clear
            m.write_snapshot();
            if (m.window && m.display->shown())
                m.display->present(m.last_graphics); // the window's last picture is the latest
        }
        video_bios(m.vga, m.settings, regs, segs);
        if (mode_set) {
            if (m.vga.graphics_mode()) {
                m.snapshot_pending = !m.settings.snapshot.empty();
                m.waited_in_graphics = false;
            }
            if (m.window) {
                m.presented_retrace = ~uint64_t{0};
                m.presented_writes = ~uint64_t{0};
                m.presented = Frame{};
                m.present_if_due();
            }
        }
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
        if (m.mouse.installed())
            m.mouse.interrupt(regs, segs);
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
    m.capture_graphics_frame();
    m.write_snapshot();
    if (m.display) {
        m.hide_window();
        // Whatever runs after this (other exit handlers) finds no window.
        m.display = make_headless_display();
        m.window = false;
    }
    m.console.restore_terminal();
}

void Machine::ctrl_break() {
    shut_down();
    std::fflush(nullptr);
    std::exit(0);
}

} // namespace pc
