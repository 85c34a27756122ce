// The stand-in PC as a whole: one machine, built on first use from the
// settings. It owns the adapter, the mouse driver, the console, the screen
// (what is shown and which pictures are kept), the input (how the user's
// keys and mouse reach the program) and the pace (when the window is looked
// at and how long a waiting program sleeps). The machine itself keeps the
// interrupt points, the interrupt flag and the dispatch of software
// interrupts; the functions of pc.h are thin calls into it.
#pragma once

#include "script.h"
#include "settings.h"
#include <cstdint>
#include <memory>
#include <optional>

union REGS;
struct SREGS;

namespace pc {

class Vga;
class MouseDriver;
class Console;
class Display;
class Cpu;
class Screen;

class Machine {
  public:
    // The machine, built from the environment on first use. In line: every
    // pc.h call starts here.
    static Machine& get() {
        if (current_) [[likely]]
            return *current_;
        return build_from_environment();
    }
    // The machine if one has been built, else null.
    static Machine* built() { return current_; }
    // Throws away the current machine and builds one from `settings`; for tests.
    static Machine& reset(const Settings& settings);

    // `script`: the input script to play, parsed from `settings.script`.
    Machine(const Settings& settings, std::optional<Script> script);
    ~Machine();

    const Settings& settings() const;
    Vga& vga();
    MouseDriver& mouse();
    Console& console();
    Cpu& cpu();
    Display& display();
    // The frame clock follows real time (a window), not the reads of Input Status 1.
    bool real_time() const;

    bool interrupts_enabled() const;
    void set_interrupts_enabled(bool on);

    // Called inside every pc.h call: lets the pace look at the window when
    // that is due, and delivers queued mouse events while interrupts are
    // enabled and no handler runs.
    void interrupt_point();
    // The interrupt point of a DOS file call. A closed window or the end of
    // input noticed here ends the program only at a later point, as DOS sees
    // Ctrl-Break at console calls: a file being written is finished first.
    void file_point();

    // What the interrupt point of a port or memory access looks at in line
    // (pc.cpp): nearly always nothing is due, no display to pump and no
    // mouse event queued, and then the point only counts itself.
    struct BusView {
        Vga* vga = nullptr;
        const MouseDriver* mouse = nullptr;
        const Screen* screen = nullptr;
        uint64_t* points = nullptr;
    };
    const BusView& bus_view() const { return bus_view_; }

    // The program is waiting for input (kbhit with no key, getch, idle): the
    // script advances here and a waiting program gives up the processor;
    // what the wait brought is delivered before it returns.
    void waiting_for_input();

    // Interrupts 10h, 11h, 21h and 33h.
    void software_interrupt(int intno, REGS& regs, SREGS& segs);

    // Writes the snapshot, takes the window away and restores the terminal;
    // only the first call does anything. Runs at exit as well.
    void shut_down();

    // Ends the program as Ctrl-Break does: the display is shut down (the
    // snapshot written) and the process exits with status 0.
    [[noreturn]] void ctrl_break();

  private:
    static Machine& build_from_environment();
    static void shut_down_at_exit();
    static void current_file_point();
    static inline Machine* current_ = nullptr;
    // An interrupt point inside the current pc.h call; one that may not end
    // the program leaves the end to a later point.
    void point(bool may_end = true);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    BusView bus_view_;
};

} // namespace pc
