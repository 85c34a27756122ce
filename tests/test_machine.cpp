#include "dos/console.h"
#include "dos/mouse_driver.h"
#include "host/display_choice.h"
#include "host/stdin_keys.h"
#include "input.h"
#include "machine.h"
#include "pc.h"
#include "pc_host.h"
#include "screen.h"
#include "support.h"
#include "vga/vga.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using kit_test::headless_settings;

// ---- The mouse handler at interrupt points ---------------------------------------

struct HandlerLog {
    int calls = 0;
    // Goes up on entry to the handler and down on exit, so a value above 1 in deepest means the
    // handler was entered while it was still running.
    int depth = 0;
    int deepest = 0;
    std::vector<uint16_t> conditions;
    bool queue_one_more = false; // the handler causes another event, as a moving mouse would
};
// Global because the handler is a plain function whose four arguments leave no room for a context
// pointer.
HandlerLog handler_log;

void logging_handler(uint16_t conditions, uint16_t, uint16_t, uint16_t) {
    HandlerLog& log = handler_log;
    ++log.calls;
    ++log.depth;
    log.deepest = std::max(log.deepest, log.depth);
    log.conditions.push_back(conditions);
    if (log.queue_one_more) {
        // Cleared before the event is queued, so there is exactly one extra event; otherwise each
        // run would queue the next and delivery would not end.
        log.queue_one_more = false;
        pc::Machine::get().mouse().host_input(100, 100, 0);
    }
    // The handler itself touches the machine, as the library's cursor code does.
    (void)inp(0x3DA);
    // This and the port read above are interrupt points too. They run while depth is still raised
    // and after the extra event is queued, so a machine that allowed nesting would be caught here.
    // The word writes 0Fh to sequencer register 2, which enables all four planes.
    outpw(0x3C4, 0x0F02);
    --log.depth;
}

// Needs a machine that has already been reset, since the handler is registered with its driver. A
// failed assertion in here leaves only this helper, and the calling test goes on.
void install_handler() {
    handler_log = HandlerLog{};
    REGS r{};
    // Function 0000h resets the driver and answers FFFFh in AX when there is one.
    r.x.ax = 0x0000;
    int86(0x33, &r, &r);
    ASSERT_EQ(r.x.ax, 0xFFFF);
    // The handler's address travels in the segment structure. Function 000Ch takes the event mask
    // in CX: 001Fh covers movement and the press and release of the left and right buttons, bits 0
    // to 4.
    SREGS s{nullptr, logging_handler};
    r.x.ax = 0x000C;
    r.x.cx = 0x001F;
    int86x(0x33, &r, &r, &s);
}

// ---- The window's mouse, paced as a mouse reports ---------------------------------

std::chrono::steady_clock::time_point fake_now;
// Time moves only when a test changes fake_now, so the 5 ms rule is checked exactly and without
// sleeping.
std::chrono::steady_clock::time_point fake_clock() {
    return fake_now;
}

// The fields stand in the order of the handler's arguments, and the defaulted comparison covers
// all four.
struct Report {
    uint16_t conditions, buttons, column, row;
    bool operator==(const Report&) const = default;
};
std::vector<Report> reports_seen;
void recording_handler(uint16_t conditions, uint16_t buttons, uint16_t column, uint16_t row) {
    reports_seen.push_back({conditions, buttons, column, row});
}

// The input unit with a window's mouse on a fake clock, every report of the
// driver recorded.
struct WindowMouse {
    WindowMouse() {
        input.set_clock(fake_clock);
        REGS r{};
        r.x.ax = 0x000C;
        r.x.cx = 0x007F;
        SREGS segs{nullptr, recording_handler};
        mouse.interrupt(r, segs);
        reports_seen.clear();
    }
    pc::Settings settings = headless_settings();
    pc::Vga vga{pc::Clock::Virtual};
    pc::Console console;
    pc::StdinKeys no_stdin{false};
    pc::MouseDriver mouse{true};
    pc::Screen screen{settings, vga, pc::make_headless_display()};
    pc::Input input{console, no_stdin, mouse, screen, std::nullopt};
};

// A window's burst (press, moves, release, click) reaches the handler one
// report a call and 5 ms apart; the press and the release where they
// happened, the moves between them merged, no button change lost; a key
// typed after them never overtakes them.
TEST(MachineInput, WindowMouseReportsArePacedOneACallFiveMillisecondsApart) {
    WindowMouse w;
    pc::Input& input = w.input;
    pc::Console& console = w.console;

    pc::HostInput& window = input;
    window.pointer(10, 20, 0);
    window.pointer(10, 20, 1); // press
    window.pointer(30, 40, 1);
    window.pointer(50, 60, 1); // merged with the move before it
    window.pointer(70, 80, 0); // release
    window.pointer(70, 80, 1); // a click
    window.pointer(70, 80, 0);
    window.extended_key(0x48); // typed after the click: waits behind its release,
    window.key('w');           // but is not paced itself
    EXPECT_FALSE(console.key_waiting());

    using D = pc::MouseDriver;
    const Report expected[] = {
        {D::kMoved, 0, 20, 20},        {D::kLeftPressed, 1, 20, 20},
        {D::kMoved, 1, 100, 60},       {D::kMoved | D::kLeftReleased, 0, 140, 80},
        {D::kLeftPressed, 1, 140, 80}, {D::kLeftReleased, 0, 140, 80},
    };
    for (const Report& want : expected) {
        input.begin_call();
        input.program_waits(); // as a program's key test would
        ASSERT_TRUE(input.mouse_event_due());
        input.deliver_mouse_events();
        ASSERT_EQ(reports_seen.size(), static_cast<size_t>(&want - expected + 1));
        EXPECT_TRUE(reports_seen.back() == want) << "report " << reports_seen.size();
        // Not twice in one call, even when the time has come.
        fake_now += std::chrono::milliseconds(6);
        EXPECT_FALSE(input.mouse_event_due());
        // Nor sooner than 5 ms after the handler returned.
        input.begin_call();
        fake_now -= std::chrono::milliseconds(2);
        EXPECT_EQ(input.mouse_event_due(), false);
        fake_now += std::chrono::milliseconds(2);
    }
    input.begin_call();
    EXPECT_FALSE(input.mouse_event_due());
    const uint8_t keys[] = {0, 0x48, 'w'};
    for (uint8_t want : keys) {
        ASSERT_TRUE(console.key_waiting());
        EXPECT_EQ(console.read_key(), want);
    }
    // With no report queued, a key goes into the buffer at once.
    window.key('q');
    EXPECT_TRUE(console.key_waiting());
}

// A key typed while the handler of a report runs (the handler's own calls
// look at the window) comes after the keys that were held behind that
// report, as it was typed: "w" then "q" never turns into "q" then "w".
pc::HostInput* typing_window = nullptr;
void handler_that_sees_a_key_typed(uint16_t conditions, uint16_t buttons, uint16_t column,
                                   uint16_t row) {
    recording_handler(conditions, buttons, column, row);
    if (typing_window && (conditions & pc::MouseDriver::kLeftReleased))
        typing_window->key('q');
}

TEST(MachineInput, AKeyTypedDuringAReportsHandlerComesAfterTheKeysHeldBehindIt) {
    WindowMouse w;
    REGS r{};
    r.x.ax = 0x000C;
    r.x.cx = 0x007F;
    SREGS segs{nullptr, handler_that_sees_a_key_typed};
    w.mouse.interrupt(r, segs);
    pc::HostInput& window = w.input;
    typing_window = &window;
    window.pointer(10, 20, 1); // a click
    window.pointer(10, 20, 0);
    window.key('w'); // held behind the release
    for (int n = 0; n < 2; ++n) {
        w.input.begin_call();
        w.input.program_waits();
        ASSERT_TRUE(w.input.mouse_event_due());
        w.input.deliver_mouse_events();
        fake_now += std::chrono::milliseconds(6);
    }
    typing_window = nullptr;
    ASSERT_EQ(reports_seen.size(), 2u);
    for (uint8_t want : {'w', 'q'}) {
        ASSERT_TRUE(w.console.key_waiting());
        EXPECT_EQ(w.console.read_key(), want);
    }
    EXPECT_FALSE(w.console.key_waiting());
}

// Back-to-back drags: the press after a release waits until the program has
// waited for input in a later call (here a redraw of 40 ms in between, with
// many calls but no wait), so a program that reads the position after the
// release sees it before the next press; a movement does not wait. A program
// that never waits gets the press after 250 ms; one that asks the driver at once.
TEST(MachineInput, AButtonChangeWaitsUntilTheProgramHasLookedAtTheLastOne) {
    WindowMouse w;
    pc::Input& input = w.input;
    enum class Looks { Waits, Never, AsksDriver };
    for (Looks looks : {Looks::Waits, Looks::Never, Looks::AsksDriver}) {
        SCOPED_TRACE(static_cast<int>(looks));
        reports_seen.clear();
        pc::HostInput& window = input;
        window.pointer(10, 20, 1); // the first drag's press
        window.pointer(30, 20, 0); // its release
        window.pointer(50, 60, 0); // on to the next cell
        window.pointer(50, 60, 1); // and down at once
        window.pointer(70, 80, 0);
        // One pc.h call; `waits`: a key test that finds no key, before the report.
        auto call = [&](bool waits) {
            input.begin_call();
            if (waits)
                input.program_waits();
            if (!input.mouse_event_due())
                return false;
            input.deliver_mouse_events();
            fake_now += std::chrono::milliseconds(6);
            return true;
        };
        ASSERT_TRUE(call(true));  // the press
        ASSERT_TRUE(call(true));  // the release, in the program's wait loop
        input.program_waits();    // that loop's wait in the same call
        ASSERT_TRUE(call(false)); // the movement waits for nothing
        ASSERT_EQ(reports_seen.size(), 3u);
        // The redraw after the drag: calls but no wait, 40 ms.
        for (int n = 0; n < 40; ++n) {
            EXPECT_FALSE(call(false)) << "call " << n;
            fake_now += std::chrono::milliseconds(1);
        }
        switch (looks) {
        case Looks::Waits:
            ASSERT_TRUE(call(true));
            break;
        case Looks::Never:
            fake_now += std::chrono::milliseconds(250);
            ASSERT_TRUE(call(false));
            break;
        case Looks::AsksDriver:
            input.program_asked_driver();
            ASSERT_TRUE(call(false));
            break;
        }
        ASSERT_EQ(reports_seen.size(), 4u);
        EXPECT_EQ(reports_seen[3].buttons, 1);
        EXPECT_EQ(reports_seen[3].column, 100);
        EXPECT_EQ(reports_seen[3].row, 60);
        // The release after it, the same way.
        EXPECT_FALSE(call(false));
        if (looks == Looks::Never)
            fake_now += std::chrono::milliseconds(250);
        ASSERT_TRUE(call(looks != Looks::Never));
        EXPECT_EQ(reports_seen.back().buttons, 0);
        fake_now += std::chrono::milliseconds(300);
    }
}

TEST(Machine, HandlerWaitsWhileInterruptsAreDisabledAndRunsAfterEnable) {
    pc::Machine& machine = pc::Machine::reset(headless_settings());
    install_handler();
    disable_interrupts();
    machine.mouse().host_input(10, 10, 0);
    // Port and memory accesses both deliver events when interrupts are enabled, so ten rounds give
    // the pending event many chances to slip through.
    for (int i = 0; i < 10; ++i) {
        outp(0x3C4, 2);
        (void)inp(0x3DA);
        vmem_write(0, 1);
        (void)vmem_read(0);
    }
    EXPECT_EQ(handler_log.calls, 0);
    EXPECT_TRUE(machine.mouse().event_pending());
    enable_interrupts();
    (void)inp(0x3DA);
    // One call in total, although both the enabling and the port read are interrupt points: the
    // event is delivered once and then gone.
    EXPECT_EQ(handler_log.calls, 1);
    EXPECT_FALSE(machine.mouse().event_pending());
}

TEST(Machine, EveryKindOfCallIsAnInterruptPoint) {
    // A script that only waits keeps the key calls off standard input.
    kit_test::TempDir dir;
    // The wait is far longer than the number of calls made below, so the script neither runs out
    // nor supplies a key.
    kit_test::write_text(dir / "wait.txt", "wait 1000000\n");
    pc::Settings settings = headless_settings();
    settings.script = (dir / "wait.txt").string();
    pc::Machine& machine = pc::Machine::reset(settings);
    install_handler();
    // Static so that the lambdas below, which capture nothing, can still use it.
    static std::string file_name;
    file_name = (dir / "f.txt").string();
    // Disabling stands directly before enabling, so the entries after the pair run with interrupts
    // on again. The disabling call must itself still deliver the event queued before it.
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"inp", [] { (void)inp(0x3DA); }},
        {"outp", [] { outp(0x3C4, 2); }},
        {"inpw", [] { (void)inpw(0x3C4); }},
        {"outpw", [] { outpw(0x3C4, 0x0F02); }},
        {"vmem_read", [] { (void)vmem_read(5); }},
        {"vmem_write", [] { vmem_write(5, 1); }},
        {"vmem_write_word", [] { vmem_write_word(5, 1); }},
        {"int86",
         [] {
             REGS r{};
             int86(0x11, &r, &r);
         }},
        {"int86x",
         [] {
             REGS r{};
             SREGS sr{nullptr, nullptr};
             int86x(0x11, &r, &r, &sr);
         }},
        {"disable_interrupts", [] { disable_interrupts(); }},
        {"enable_interrupts", [] { enable_interrupts(); }},
        {"kbhit", [] { (void)kbhit(); }},
        {"getch",
         [] {
             // A key is put in the buffer first, so that getch has something to return and need
             // not wait for the script.
             pc::Machine::get().console().push_key('k');
             (void)getch();
         }},
        {"idle", [] { idle(); }},
        {"cpu_read_flags", [] { (void)cpu_read_flags(); }},
        {"cpu_write_flags", [] { cpu_write_flags(0); }},
        {"cpu_shl", [] { (void)cpu_shl(1, 1); }},
        {"fpu_init", [] { fpu_init(); }},
        {"fpu_store_control_word",
         [] {
             uint16_t word = 0;
             fpu_store_control_word(&word);
         }},
        {"dos_fopen",
         [] {
             if (FILE* f = dos_fopen(file_name.c_str(), "w"))
                 std::fclose(f);
         }},
        {"findfirst",
         [] {
             ffblk found{};
             (void)findfirst(file_name.c_str(), &found, 0);
         }},
        {"fnsplit",
         [] {
             char drive[8], dir[256], name[256], ext[256];
             fnsplit("A:\\X\\Y.Z", drive, dir, name, ext);
         }},
        {"fnmerge",
         [] {
             char path[32];
             fnmerge(path, "", "", "Y", ".Z");
         }},
    };
    int x = 0;
    for (const auto& [name, call] : calls) {
        int before = handler_log.calls;
        // The column grows by 3 each time, giving 3, 6, 9 and so on, so every round is a real
        // movement.
        machine.mouse().host_input(x += 3, 0, 0);
        call();
        // Exactly one more: a call that misses the event fails, and so does one that delivers it
        // twice.
        EXPECT_EQ(handler_log.calls, before + 1) << name;
    }
}

TEST(Machine, HandlerIsNeverEnteredTwice) {
    pc::Machine& machine = pc::Machine::reset(headless_settings());
    install_handler();
    // One port read sets off the whole chain: the press reaches the handler, the handler queues a
    // move to 100,100 and touches the ports without being entered again, and the move follows
    // before the outer read returns.
    handler_log.queue_one_more = true;
    machine.mouse().host_input(20, 20, 1);
    (void)inp(0x3DA);
    EXPECT_EQ(handler_log.deepest, 1);
    // The event that came while the handler ran is delivered once it returned.
    EXPECT_EQ(handler_log.calls, 2);
    EXPECT_FALSE(machine.mouse().event_pending());
}

int flag_handler_calls = 0;
void handler_that_disables(uint16_t, uint16_t, uint16_t, uint16_t) {
    ++flag_handler_calls;
    disable_interrupts();
}

// As an interrupt returns, the flags of the interrupted code come back: a
// handler that leaves interrupts disabled does not keep them so.
TEST(Machine, InterruptFlagIsRestoredWhenTheHandlerReturns) {
    pc::Machine& machine = pc::Machine::reset(headless_settings());
    REGS r{};
    // All registers are zero, so this is the driver reset.
    int86(0x33, &r, &r);
    SREGS s{nullptr, handler_that_disables};
    r.x.ax = 0x000C;
    r.x.cx = 0x001F;
    int86x(0x33, &r, &r, &s);
    flag_handler_calls = 0;
    machine.mouse().host_input(10, 10, 0);
    (void)inp(0x3DA);
    EXPECT_EQ(flag_handler_calls, 1);
    EXPECT_TRUE(machine.interrupts_enabled());
    // The second event is the real proof: it can reach the handler only if the first run did not
    // leave interrupts off. The column differs from the first event's, so it counts as movement.
    machine.mouse().host_input(20, 10, 0);
    (void)inp(0x3DA);
    EXPECT_EQ(flag_handler_calls, 2);
}

TEST(Machine, InterruptsAnswerFromTheProfile) {
    struct Case {
        bool mouse;
        uint16_t equipment;
    };
    // The equipment word must come back just as the profile has it, in both cases, and AX is
    // filled with another value beforehand.
    for (Case c : {Case{true, 0x0026}, Case{false, 0x0016}}) {
        pc::Settings s = headless_settings();
        s.mouse = c.mouse;
        s.equipment = c.equipment;
        pc::Machine::reset(s);

        REGS r{};
        r.x.ax = 0x1234;
        int86(0x11, &r, &r);
        EXPECT_EQ(r.x.ax, c.equipment);

        // DOS function 35h returns an interrupt vector in ES:BX, here that of 33h. Both are filled
        // with nonzero values first, so a call that left them alone would not pass for an empty
        // vector in the case without a mouse.
        SREGS segs{&s, nullptr};
        r.x.ax = 0x3533;
        r.x.bx = 0x5555;
        int86x(0x21, &r, &r, &segs);
        EXPECT_EQ(segs.es != nullptr, c.mouse);
        EXPECT_EQ(r.x.bx != 0, c.mouse);

        // ES is filled again, so that the null expected below must have been written by this call.
        segs.es = &s;
        r.x.ax = 0x3510;
        int86x(0x21, &r, &r, &segs);
        EXPECT_EQ(segs.es, nullptr) << "only the mouse vector is set";
        EXPECT_EQ(r.x.bx, 0);

        // Interrupt 33h: a reset answers FFFFh with a driver; without one
        // nothing stands behind the vector and the registers stay as they were.
        REGS in{};
        in.x.ax = 0x0000;
        in.x.bx = 0x7777;
        REGS out{};
        int86(0x33, &in, &out);
        if (c.mouse) {
            EXPECT_EQ(out.x.ax, 0xFFFF);
        } else {
            EXPECT_EQ(out.x.ax, 0x0000);
            EXPECT_EQ(out.x.bx, 0x7777);
        }
    }
}

TEST(Machine, WordPortAccessesAreLowByteThenHighByte) {
    pc::Machine& machine = pc::Machine::reset(headless_settings());
    pc::Vga& vga = machine.vga();
    REGS r{};
    r.x.ax = 0x0013;
    int86(0x10, &r, &r);
    // Tracing starts after the mode is set, which keeps the register writes of the mode change out
    // of the four entries counted below.
    vga.set_trace(true);
    vga.clear_trace();
    // The low byte 08h goes to the index port 3CEh and the high byte 55h to the data port 3CFh, so
    // graphics register 8 ends up holding 55h. In the reverse order the data would go to whichever
    // register was selected before.
    outpw(0x3CE, 0x5508);
    vmem_write_word(0xFFFF, 0xBBAA);
    // An assertion and not an expectation, because the lines below index four entries.
    ASSERT_EQ(vga.trace().size(), 4u);
    EXPECT_EQ(vga.trace()[0].address, 0x3CE);
    EXPECT_EQ(vga.trace()[0].value, 0x08);
    EXPECT_EQ(vga.trace()[1].address, 0x3CF);
    EXPECT_EQ(vga.trace()[1].value, 0x55);
    EXPECT_EQ(vga.gc_reg(8), 0x55);
    EXPECT_EQ(vga.trace()[2].address, 0xFFFF);
    EXPECT_EQ(vga.trace()[2].value, 0xAA);
    EXPECT_EQ(vga.trace()[3].address, 0x0000) << "wraps inside the window";
    EXPECT_EQ(vga.trace()[3].value, 0xBB);
}

// ---- Keys and the script at waiting points --------------------------------------

TEST(Machine, ScriptDeliversOneEventPerWaitingPoint) {
    kit_test::TempDir dir;
    kit_test::write_text(dir / "s.txt", "type ab\nkey F8\nwait 2\nclick 30 40\nkey q\n");
    pc::Settings s = headless_settings();
    s.script = (dir / "s.txt").string();
    pc::Machine& machine = pc::Machine::reset(s);
    install_handler();

    // kbhit is a waiting point that brings in 'a'; getch then finds it in the buffer and uses up
    // no further event. The next getch finds the buffer empty and so fetches 'b' itself.
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(kbhit(), 1) << "the scan code follows without a waiting point";
    EXPECT_EQ(getch(), 0x42);
    EXPECT_EQ(kbhit(), 0); // wait 1
    EXPECT_EQ(kbhit(), 0); // wait 2
    EXPECT_EQ(handler_log.calls, 0);
    idle(); // move: the handler runs within the same call
    EXPECT_EQ(handler_log.calls, 1);
    idle(); // press
    EXPECT_EQ(handler_log.calls, 2);
    EXPECT_EQ(kbhit(), 0); // release
    EXPECT_EQ(handler_log.calls, 3);
    // Moved, left pressed, left released: the click line takes three waiting points, one for each.
    EXPECT_EQ(handler_log.conditions, (std::vector<uint16_t>{0x01, 0x02, 0x04}));
    // The last key is not delivered ahead of its turn; the getch below fetches it.
    EXPECT_FALSE(machine.console().key_waiting());
    EXPECT_EQ(getch(), 'q');
}

// ---- Whole processes: built from the environment, ending when input ends -----------

// The body of the child processes below: does nothing in a normal test run.
// With KIT_TEST_CHILD set it builds the machine from the environment, shows
// a picture in mode 13h and prints the keys it reads until input ends.
TEST(MachineChild, ReadsKeysUntilInputEnds) {
    if (!std::getenv("KIT_TEST_CHILD"))
        GTEST_SKIP() << "runs only as a child of the tests below";
    REGS r{};
    r.x.ax = 0x0013;
    int86(0x10, &r, &r);
    for (uint16_t i = 0; i < 64000; ++i)
        vmem_write(i, static_cast<uint8_t>(i < 32000 ? 1 : 15));
    std::printf("ready\n");
    for (;;) {
        int c = getch();
        std::printf("key %d\n", c);
    }
}

kit_test::RunResult run_child(const kit_test::fs::path& dir, std::map<std::string, std::string> env,
                              const std::string& input) {
    env["KIT_TEST_CHILD"] = "1";
    return kit_test::run_program(kit_test::fs::read_symlink("/proc/self/exe").string(),
                                 {"--gtest_filter=MachineChild.ReadsKeysUntilInputEnds"}, dir, env,
                                 input);
}

pc::Frame read_png(const kit_test::fs::path& file) {
    pc::Frame frame;
    std::string error;
    EXPECT_TRUE(pc::read_png(file.string(), frame.width, frame.height, frame.pixels, error))
        << file << ": " << error;
    return frame;
}

TEST(Png, RoundTripAndAFailedWriteLeavesTheOldFile) {
    kit_test::TempDir dir;
    pc::Frame frame;
    frame.width = 3;
    frame.height = 2;
    frame.pixels = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    std::string error;
    ASSERT_TRUE(pc::write_png((dir / "a.png").string(), frame.width, frame.height,
                              frame.pixels.data(), error))
        << error;
    pc::Frame back = read_png(dir / "a.png");
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, frame.pixels);

    EXPECT_FALSE(pc::write_png((dir / "missing" / "b.png").string(), frame.width, frame.height,
                               frame.pixels.data(), error));
    EXPECT_FALSE(error.empty());
    pc::Frame empty;
    EXPECT_FALSE(pc::write_png((dir / "a.png").string(), empty.width, empty.height,
                               empty.pixels.data(), error));
    EXPECT_EQ(read_png(dir / "a.png").pixels, frame.pixels) << "the old file stays";
    size_t files = 0;
    for ([[maybe_unused]] auto& entry : kit_test::fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

// The colour type (IHDR) and the palette (PLTE, as 0xRRGGBB) of a PNG file.
struct PngLayout {
    int colour_type = -1;
    std::vector<uint32_t> palette;
};

PngLayout png_layout(const std::vector<uint8_t>& png) {
    PngLayout layout;
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
                                     png[at + 3]);
    };
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(at);
        const std::string type(png.begin() + static_cast<long>(at) + 4,
                               png.begin() + static_cast<long>(at) + 8);
        if (at + 12 + length > png.size())
            break;
        if (type == "IHDR")
            layout.colour_type = png[at + 8 + 9];
        if (type == "PLTE")
            for (size_t i = 0; i + 3 <= length; i += 3)
                layout.palette.push_back(static_cast<uint32_t>(
                    png[at + 8 + i] << 16 | png[at + 9 + i] << 8 | png[at + 10 + i]));
        at += 12 + length;
    }
    return layout;
}

// Snapshots of up to 256 colours have a palette in the order the colours
// first appear: the same picture gives the same bytes, whatever made it.
TEST(Png, IndexedUpTo256ColoursRgbBeyond) {
    kit_test::TempDir dir;
    std::string error;
    auto write = [&](const std::string& name, int width, int height,
                     const std::vector<uint32_t>& pixels) {
        EXPECT_TRUE(pc::write_png((dir / name).string(), width, height, pixels.data(), error))
            << error;
        pc::Frame back = read_png(dir / name);
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_EQ(back.pixels, pixels) << name;
        return kit_test::read_file(dir / name);
    };
    const std::vector<uint32_t> few = {0x123456, 0x123456, 0xFF0000, 0x123456, 0x000000, 0xFF0000};
    const auto a = write("a.png", 3, 2, few);
    EXPECT_EQ(png_layout(a).colour_type, 3);
    EXPECT_EQ(png_layout(a).palette, (std::vector<uint32_t>{0x123456, 0xFF0000, 0x000000}));
    // The byte above the colour is not part of it.
    std::vector<uint32_t> marked = few;
    for (uint32_t& p : marked)
        p |= 0xAB000000u;
    EXPECT_TRUE(pc::write_png((dir / "b.png").string(), 3, 2, marked.data(), error));
    EXPECT_EQ(kit_test::read_file(dir / "b.png"), a);

    // Every one of 256 colours, in a scattered order, twice over.
    std::vector<uint32_t> all(512);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] =
            static_cast<uint32_t>(((i * 97) % 256) * 0x010101u ^ (i % 256 == 7 ? 0x800000 : 0));
    const auto full = png_layout(write("all.png", 32, 16, all));
    EXPECT_EQ(full.colour_type, 3);
    ASSERT_EQ(full.palette.size(), 256u);
    EXPECT_EQ(full.palette[0], all[0]);
    EXPECT_EQ(full.palette[255], all[255]);

    all[300] = 0x010203; // the 257th
    EXPECT_EQ(png_layout(write("more.png", 32, 16, all)).colour_type, 2);
}

// The exact shade of blue is left open: no red or green, and more than 80h of blue. Rows 99 and
// 100 are the two sides of the border, so a picture off by one line fails.
void expect_sample_picture(const kit_test::fs::path& file) {
    pc::Frame png = read_png(file);
    ASSERT_EQ(png.width, 320) << file;
    ASSERT_EQ(png.height, 200) << file;
    uint32_t blue = png.at(0, 0);
    EXPECT_EQ(blue & 0xFFFF00u, 0u) << std::hex << blue;
    EXPECT_GT(blue & 0xFFu, 0x80u) << std::hex << blue;
    EXPECT_EQ(png.at(319, 99), blue);
    EXPECT_EQ(png.at(0, 100), 0xFFFFFFu);
    EXPECT_EQ(png.at(319, 199), 0xFFFFFFu);
}

TEST(MachineProcess, RedirectedInputGivesItsBytesWithEnterAsCrThenEndsLikeCtrlBreak) {
    kit_test::TempDir dir;
    auto result = run_child(dir.path(), {{"PC_SNAPSHOT", "shot.png"}}, "a\n\x1b");
    EXPECT_EQ(result.status, 0) << result.errors;
    // The child's output also holds the test framework's own lines, so the keys are searched for
    // and not compared as a whole.
    EXPECT_NE(result.output.find("ready\nkey 97\nkey 13\nkey 27\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("key 10"), std::string::npos);
    expect_sample_picture(dir / "shot.png");
}

TEST(MachineProcess, NoInputAtAllEndsAtTheFirstKeyWait) {
    kit_test::TempDir dir;
    auto result = run_child(dir.path(), {{"PC_SNAPSHOT", "shot.png"}}, "");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("ready\n"), std::string::npos);
    // The lower-case word matters: the framework prints the child test's name, which contains
    // "Keys" with a capital.
    EXPECT_EQ(result.output.find("key"), std::string::npos) << result.output;
    expect_sample_picture(dir / "shot.png");
}

TEST(MachineProcess, AutomaticDisplayRunsHeadlessWhenNoDesktopAnswers) {
    kit_test::TempDir dir;
    // The environment names a display that is not expected to answer and an empty Wayland socket,
    // so the automatic choice has no desktop to open. The key must still be read and the snapshot
    // taken.
    auto result = run_child(dir.path(),
                            {{"PC_DISPLAY", "auto"},
                             {"DISPLAY", ":987"},
                             {"WAYLAND_DISPLAY", ""},
                             {"PC_SNAPSHOT", "shot.png"}},
                            "k");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("ready\nkey 107\n"), std::string::npos) << result.output;
    expect_sample_picture(dir / "shot.png");
}

TEST(MachineProcess, ScriptDrivesTheSessionAndSnapsOnRequest) {
    kit_test::TempDir dir;
    kit_test::write_text(dir / "session.txt", "# a session\nkey x\nsnap mid.png\nkey Left\n");
    // The key Left arrives as 0 and 75, the scan code 4Bh. The three z on standard input would
    // print as 122, and the child ends with status 0 at the end of the script although they remain
    // unread.
    auto result = run_child(dir.path(), {{"PC_SCRIPT", "session.txt"}}, "zzz");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("ready\nkey 120\nkey 0\nkey 75\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("key 122"), std::string::npos) << "stdin is not read";
    expect_sample_picture(dir / "mid.png");
}

TEST(MachineProcess, BadSettingsAndScriptsStopTheProgramWithStatus2) {
    kit_test::TempDir dir;
    // Two good lines come before the bad one. As the child prints "ready" before its first key
    // wait, the missing word shows that the whole script is read before the program gets going.
    kit_test::write_text(dir / "bad.txt", "key a\nkey b\nfly 3\n");
    struct Case {
        std::map<std::string, std::string> env;
        const char* message;
    };
    const Case cases[] = {
        {{{"PC_CPU", "486"}}, "PC_CPU"},
        {{{"PC_SCALE", "40"}}, "PC_SCALE"},
        {{{"PC_SCRIPT", "bad.txt"}}, "line 3"},
        {{{"PC_SCRIPT", "missing.txt"}}, "missing.txt"},
        {{{"PC_DISPLAY", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "PC_DISPLAY=window"},
    };
    for (const Case& c : cases) {
        auto result = run_child(dir.path(), c.env, "");
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        // A single line break means that the user gets one line of explanation and nothing else.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.output.find("ready"), std::string::npos) << "stopped before running";
    }
}

// Reads what the child wrote to the terminal until `want` shows up or time runs out.
bool read_until(int fd, std::string& seen, const std::string& want, int timeout_ms) {
    // Time is counted in slices of 20 ms, and a slice cut short by arriving data counts in full,
    // so a talkative child can use up the limit early. Earlier output stays in `seen`: text that
    // is already there is found at once, without reading.
    for (int waited = 0; seen.find(want) == std::string::npos; waited += 20) {
        if (waited > timeout_ms)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0) {
            char buf[256];
            ssize_t got = read(fd, buf, sizeof buf);
            // A closed terminal ends the wait at once: on Linux, reading the master fails when the
            // other side is gone.
            if (got <= 0)
                return false;
            seen.append(buf, static_cast<size_t>(got));
        }
    }
    return true;
}

TEST(MachineProcess, TerminalGivesRawKeysWithExtendedKeysAndIsRestoredOnCtrlC) {
    std::string self = kit_test::fs::read_symlink("/proc/self/exe").string();
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KIT_TEST_CHILD", "1", 1);
        setenv("PC_DISPLAY", "headless", 1);
        unsetenv("PC_SCRIPT");
        execl(self.c_str(), self.c_str(), "--gtest_filter=MachineChild.ReadsKeysUntilInputEnds",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "ready", 10000)) << seen;
    // The first key wait puts the terminal into raw mode.
    struct termios mode {};
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(tcgetattr(master, &mode), 0);
        if (!(mode.c_lflag & ECHO))
            break;
        usleep(10 * 1000);
    }
    ASSERT_EQ(mode.c_lflag & (ECHO | ICANON), 0u) << "raw mode";
    const std::string typed = "x\x1b[A\x1b[15~\x1b[6~\x7f\r";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    usleep(100 * 1000);
    ASSERT_EQ(write(master, "\x1b", 1), 1); // a lone Esc
    const char* want = "key 120\r\nkey 0\r\nkey 72\r\nkey 0\r\nkey 63\r\nkey 0\r\nkey 81\r\n"
                       "key 8\r\nkey 13\r\nkey 27\r\n";
    EXPECT_TRUE(read_until(master, seen, want, 10000)) << seen;
    EXPECT_EQ(seen.find("x\x1b"), std::string::npos) << "no echo";

    struct termios raw {};
    ASSERT_EQ(tcgetattr(master, &raw), 0);
    EXPECT_EQ(raw.c_lflag & ECHO, 0u);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);

    ASSERT_EQ(write(master, "\x03", 1), 1); // Ctrl-C
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(20 * 1000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    struct termios after {};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    close(master);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// Ctrl-Z needs job control: a small "shell" on the terminal runs the
// program in a foreground process group of its own and continues it once the
// test has seen the stopped program's terminal.
TEST(MachineProcess, CtrlZGivesTheTerminalBackAndRawModeReturnsOnContinue) {
    std::string self = kit_test::fs::read_symlink("/proc/self/exe").string();
    int go_on[2];
    ASSERT_EQ(pipe(go_on), 0);
    int master = -1;
    pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        close(go_on[1]);
        std::signal(SIGTTOU, SIG_IGN);
        pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            std::signal(SIGTTOU, SIG_DFL);
            setenv("KIT_TEST_CHILD", "1", 1);
            setenv("PC_DISPLAY", "headless", 1);
            unsetenv("PC_SCRIPT");
            execl(self.c_str(), self.c_str(), "--gtest_filter=MachineChild.ReadsKeysUntilInputEnds",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(program, program);
        tcsetpgrp(STDIN_FILENO, program);
        int status = 0;
        while (waitpid(program, &status, WUNTRACED) == program) {
            if (WIFSTOPPED(status)) {
                std::printf("stopped\n");
                std::fflush(stdout);
                char byte;
                if (read(go_on[0], &byte, 1) != 1)
                    _exit(3);
                tcsetpgrp(STDIN_FILENO, program);
                kill(program, SIGCONT);
                continue;
            }
            _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        _exit(4);
    }
    close(go_on[0]);
    auto raw_within = [&](bool want_raw) {
        struct termios mode {};
        for (int i = 0; i < 1000; ++i) {
            if (tcgetattr(master, &mode) != 0)
                return false;
            if (((mode.c_lflag & ECHO) == 0) == want_raw)
                return true;
            usleep(10 * 1000);
        }
        return false;
    };
    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "ready", 10000)) << seen;
    ASSERT_TRUE(raw_within(true));
    ASSERT_EQ(write(master, "\x1a", 1), 1); // Ctrl-Z
    EXPECT_TRUE(read_until(master, seen, "stopped", 10000)) << seen;
    struct termios stopped {};
    ASSERT_EQ(tcgetattr(master, &stopped), 0);
    EXPECT_NE(stopped.c_lflag & ECHO, 0u) << "the terminal is given back while stopped";
    EXPECT_NE(stopped.c_lflag & ICANON, 0u);
    ASSERT_EQ(write(go_on[1], "c", 1), 1);
    EXPECT_TRUE(raw_within(true)) << "raw mode again after the continue";
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_TRUE(read_until(master, seen, "key 120", 10000)) << seen;
    ASSERT_EQ(write(master, "\x03", 1), 1); // Ctrl-C ends it
    int status = 0;
    for (int i = 0; i < 500 && waitpid(shell, &status, WNOHANG) == 0; ++i)
        usleep(20 * 1000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    close(go_on[1]);
    close(master);
    if (waitpid(shell, &status, WNOHANG) == 0) {
        kill(shell, SIGKILL);
        waitpid(shell, &status, 0);
    }
}

TEST(MachineProcess, SnapshotIsTakenWhenGraphicsModeEnds) {
    // In-process: leaving mode 13h writes the picture it had.
    kit_test::TempDir dir;
    pc::Settings s = headless_settings();
    s.snapshot = (dir / "end.png").string();
    pc::Machine::reset(s);
    REGS r{};
    r.x.ax = 0x0013;
    int86(0x10, &r, &r);
    for (uint16_t i = 0; i < 64000; ++i)
        vmem_write(i, static_cast<uint8_t>(i < 32000 ? 1 : 15));
    // Nothing is written while the graphics mode lasts; the switch to text mode 3 below sets off
    // the snapshot.
    EXPECT_FALSE(kit_test::fs::exists(dir / "end.png"));
    r.x.ax = 0x0003;
    int86(0x10, &r, &r);
    expect_sample_picture(dir / "end.png");
}

TEST(MachineProcess, SnapshotIsThePictureOfTheLastWaitNotTheScreenClearedBeforeTextMode) {
    kit_test::TempDir dir;
    kit_test::write_text(dir / "s.txt", "key q\n");
    pc::Settings s = headless_settings();
    s.snapshot = (dir / "end.png").string();
    s.script = (dir / "s.txt").string();
    pc::Machine::reset(s);
    REGS r{};
    r.x.ax = 0x0013;
    int86(0x10, &r, &r);
    for (uint16_t i = 0; i < 64000; ++i)
        vmem_write(i, static_cast<uint8_t>(i < 32000 ? 1 : 15));
    // This key wait is the moment whose picture counts. The loop after it blackens the screen with
    // no further wait, so a snapshot taken only at the mode change would come out black.
    EXPECT_EQ(getch(), 'q');
    for (uint16_t i = 0; i < 64000; ++i)
        vmem_write(i, 0);
    r.x.ax = 0x0003;
    int86(0x10, &r, &r);
    expect_sample_picture(dir / "end.png");
}

} // namespace
