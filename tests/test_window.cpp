// The window back end in a real X server: a private Xvfb started for these
// tests, events pushed through SDL's own queue as the desktop would send them.
#include "ggr.h"
#include "host/display_choice.h"
#include "machine.h"
#include "pc.h"
#include "pc_host.h"
#include "support.h"
#include "vga/frame.h"
#include "vga/vga.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(PC_HAVE_SDL) && __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define TEST_HAVE_SDL 1
#endif

namespace {

TEST(WindowSize, FourByThreeWithAtLeastTheScaleInBothDirections) {
    struct Case {
        int fw, fh, scale, w, h;
    };
    const Case cases[] = {
        {320, 200, 1, 320, 240}, {320, 200, 2, 640, 480},   {320, 200, 3, 960, 720},
        {376, 564, 1, 752, 564}, {376, 564, 2, 1504, 1128}, {320, 240, 2, 640, 480},
        {360, 480, 1, 640, 480}, {320, 200, 0, 320, 240},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        pc::window_size_for(c.fw, c.fh, c.scale, w, h);
        EXPECT_EQ(w, c.w) << c.fw << "x" << c.fh << " at " << c.scale;
        EXPECT_EQ(h, c.h) << c.fw << "x" << c.fh << " at " << c.scale;
    }
}

#ifdef TEST_HAVE_SDL

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// One Xvfb for the whole test program, on a display number it picks itself.
class Xvfb {
  public:
    static Xvfb& instance() {
        static Xvfb server;
        return server;
    }
    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    const std::string& why_not() const { return why_not_; }

  private:
    Xvfb() {
        if (!pc::window_supported()) {
            why_not_ = "the stand-in was built without the window back end";
            return;
        }
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) {
            why_not_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why_not_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        struct pollfd pfd = {fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            why_not_ = "Xvfb did not start";
            stop();
            return;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    ~Xvfb() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_, why_not_;
};

#define NEED_XVFB()                                                                                \
    do {                                                                                           \
        if (!Xvfb::instance().running())                                                           \
            GTEST_SKIP() << Xvfb::instance().why_not();                                            \
    } while (0)

pc::Settings window_settings() {
    pc::Settings s;
    s.display = pc::DisplayKind::Window;
    s.scale = 2;
    return s;
}

void set_mode(uint8_t mode) {
    REGS r{};
    r.x.ax = mode;
    int86(0x10, &r, &r);
}

SDL_Window* only_window() {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            return w;
    return nullptr;
}

void push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A few waits: the window is looked at during them.
void settle() {
    for (int i = 0; i < 3; ++i)
        idle();
}

void draw_halves() {
    for (uint16_t i = 0; i < 64000; ++i)
        vmem_write(i, static_cast<uint8_t>(i < 32000 ? 4 : 1));
}

TEST(Window, AppearsInGraphicsModeShowsThePictureIn4To3AndGoesInTextMode) {
    NEED_XVFB();
    pc::Machine& machine = pc::Machine::reset(window_settings());
    ASSERT_TRUE(machine.display().interactive());
    EXPECT_TRUE(machine.real_time());
    EXPECT_FALSE(machine.display().shown());
    EXPECT_EQ(only_window(), nullptr);

    set_mode(0x13);
    ASSERT_TRUE(machine.display().shown());
    SDL_Window* window = only_window();
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    draw_halves();
    pc::Frame picture;
    machine.vga().render(picture);
    // Presented at a retrace: let a few frames go by.
    for (int i = 0; i < 10; ++i)
        idle();
    pc::Frame shown;
    ASSERT_TRUE(machine.display().capture(shown));
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    EXPECT_EQ(shown.at(320, 100), picture.at(160, 40)) << std::hex << shown.at(320, 100);
    EXPECT_EQ(shown.at(0, 0), picture.at(0, 0));
    EXPECT_EQ(shown.at(639, 479), picture.at(319, 199));
    EXPECT_EQ(shown.at(320, 380), picture.at(160, 160));
    EXPECT_NE(picture.at(160, 40), picture.at(160, 160));
    // Row 100 of the frame starts the second half: window row 240 (2.4 rows each).
    EXPECT_EQ(shown.at(10, 241), picture.at(5, 100));
    EXPECT_EQ(shown.at(10, 238), picture.at(5, 99));

    set_mode(0x03);
    EXPECT_FALSE(machine.display().shown());
    EXPECT_EQ(only_window(), nullptr);
}

// A still screen is not scanned out again at every retrace, yet whatever
// changes afterwards (a colour alone, the start address alone) reaches the window.
TEST(Window, ChangesAfterAStillScreenReachTheWindow) {
    NEED_XVFB();
    pc::Machine& machine = pc::Machine::reset(window_settings());
    set_mode(0x13);
    draw_halves();
    auto settle_long = [] {
        for (int i = 0; i < 20; ++i)
            idle();
    };
    auto shown_at = [&](int x, int y) {
        pc::Frame shown;
        EXPECT_TRUE(machine.display().capture(shown));
        return shown.width > x && shown.height > y ? shown.at(x, y) : 0u;
    };
    settle_long();
    const uint32_t top = shown_at(320, 100), bottom = shown_at(320, 380);
    ASSERT_NE(top, bottom);

    outp(0x3C8, 4); // colour 4, the top half, becomes white
    for (int i = 0; i < 3; ++i)
        outp(0x3C9, 63);
    settle_long();
    EXPECT_EQ(shown_at(320, 100), 0xFFFFFFu);
    EXPECT_EQ(shown_at(320, 380), bottom);

    // The display starts 100 rows on (80 doublewords a row): the bottom half on top.
    outpw(0x3D4, 0x1F0C);
    outpw(0x3D4, 0x400D);
    settle_long();
    EXPECT_EQ(shown_at(320, 100), bottom);
    set_mode(0x03);
}

// A program that waits for input after drawing has its picture presented at
// once, not at the next retrace; a second change within the same retrace
// waits for the next one, so the window shows at most one frame a retrace.
TEST(Window, AWaitingProgramsChangeIsPresentedAtOnceAtMostOneFrameARetrace) {
    NEED_XVFB();
    pc::Machine& machine = pc::Machine::reset(window_settings());
    set_mode(0x13);
    draw_halves();
    for (int i = 0; i < 20; ++i)
        idle();
    auto top_shown = [&] {
        pc::Frame shown;
        EXPECT_TRUE(machine.display().capture(shown));
        return shown.width > 320 && shown.height > 100 ? shown.at(320, 100) : 0u;
    };
    auto set_colour_4 = [](uint8_t r, uint8_t g, uint8_t b) {
        outp(0x3C8, 4); // the top half's colour
        outp(0x3C9, r);
        outp(0x3C9, g);
        outp(0x3C9, b);
    };
    // A round is only telling when no retrace began during it: a few tries.
    bool telling = false;
    for (int round = 0; round < 5 && !telling; ++round) {
        set_colour_4(0, 0, 0);
        for (int i = 0; i < 20; ++i)
            idle();
        const uint64_t start = machine.vga().retraces();
        while (machine.vga().retraces() == start) {
        }
        const uint64_t retrace = machine.vga().retraces();
        EXPECT_EQ(kbhit(), 0); // a look at the window with nothing new to show
        set_colour_4(63, 63, 63);
        EXPECT_EQ(kbhit(), 0);
        const uint32_t first = top_shown();
        set_colour_4(63, 0, 0);
        EXPECT_EQ(kbhit(), 0);
        const uint32_t second = top_shown();
        if (machine.vga().retraces() != retrace)
            continue;
        telling = true;
        EXPECT_EQ(first, 0xFFFFFFu);
        EXPECT_EQ(second, 0xFFFFFFu);
    }
    EXPECT_TRUE(telling) << "a retrace began within every round";
    // The next retrace brings the second change.
    const uint64_t now = machine.vga().retraces();
    while (machine.vga().retraces() == now)
        idle();
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(top_shown(), 0xFF0000u);
    set_mode(0x03);
}

TEST(Window, ScaleZeroTakesTheLargestWholeScaleThatFitsTheDesktop) {
    NEED_XVFB();
    pc::Settings s = window_settings();
    s.scale = 0;
    pc::Machine& machine = pc::Machine::reset(s);
    set_mode(0x13);
    ASSERT_TRUE(machine.display().shown());
    int w = 0, h = 0;
    SDL_GetWindowSize(only_window(), &w, &h);
    // The private server's screen is 1280 x 1024; scale 4 (1280 x 960) would fill it.
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    set_mode(0x03);
}

TEST(Window, KeysAndMouseComeFromTheWindow) {
    NEED_XVFB();
    pc::Machine::reset(window_settings());
    set_mode(0x13);
    SDL_Window* window = only_window();
    ASSERT_NE(window, nullptr);
    Uint32 id = SDL_GetWindowID(window);

    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::snprintf(e.text.text, sizeof e.text.text, "aZ");
    push(e);
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = SDLK_F8;
    push(e);
    e.key.keysym.sym = SDLK_RETURN;
    push(e);
    e.key.keysym.sym = SDLK_LSHIFT; // no key of its own
    push(e);
    e.key.keysym.sym = SDLK_c;
    e.key.keysym.mod = KMOD_LCTRL;
    push(e);
    e.key.keysym.sym = SDLK_KP_3; // PgDn while Num Lock is off
    e.key.keysym.mod = KMOD_NONE;
    push(e);

    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'Z');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0x42);
    EXPECT_EQ(getch(), 0x0D);
    EXPECT_EQ(getch(), 0x03);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0x51);
    EXPECT_EQ(kbhit(), 0);

    REGS r{};
    r.x.ax = 0x0000;
    int86(0x33, &r, &r);
    ASSERT_EQ(r.x.ax, 0xFFFF);

    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 321;
    e.motion.y = 241;
    push(e);
    settle();
    r.x.ax = 0x0003;
    int86(0x33, &r, &r);
    EXPECT_EQ(r.x.cx, 320) << "pixel 160, in half pixels";
    EXPECT_EQ(r.x.dx, 100);
    EXPECT_EQ(r.x.bx, 0);

    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 639;
    e.button.y = 479;
    push(e);
    settle();
    r.x.ax = 0x0003;
    int86(0x33, &r, &r);
    EXPECT_EQ(r.x.cx, 638);
    EXPECT_EQ(r.x.dx, 199);
    EXPECT_EQ(r.x.bx, 2);

    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    settle();
    r.x.ax = 0x0003;
    int86(0x33, &r, &r);
    EXPECT_EQ(r.x.bx, 0);
    set_mode(0x03);
}

// Child process body: opens the window, then closes it as the user would.
TEST(WindowChild, CloseEndsTheProgram) {
    if (!std::getenv("KIT_TEST_CHILD"))
        GTEST_SKIP() << "runs only as a child of the test below";
    set_mode(0x13);
    draw_halves();
    for (int i = 0; i < 5; ++i)
        idle();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(only_window());
    push(e);
    std::printf("closing\n");
    int c = getch();
    std::printf("still here: %d\n", c);
}

// Child process body: waits for a key in text mode, where no window is shown.
TEST(WindowChild, KeyWaitInTextMode) {
    if (!std::getenv("KIT_TEST_CHILD"))
        GTEST_SKIP() << "runs only as a child of the test below";
    std::printf("waiting\n");
    int c = getch();
    std::printf("key %d\n", c);
    c = getch();
    std::printf("still here: %d\n", c);
}

TEST(Window, InTextModeKeysComeFromStandardInputUntilItEnds) {
    NEED_XVFB();
    kit_test::TempDir dir;
    auto result =
        kit_test::run_program(kit_test::fs::read_symlink("/proc/self/exe").string(),
                              {"--gtest_filter=WindowChild.KeyWaitInTextMode"}, dir.path(),
                              {{"KIT_TEST_CHILD", "1"}, {"PC_DISPLAY", "window"}}, "k");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("waiting\nkey 107\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("still here"), std::string::npos) << result.output;
}

TEST(Window, ClosingTheWindowEndsLikeCtrlBreak) {
    NEED_XVFB();
    kit_test::TempDir dir;
    auto result =
        kit_test::run_program(kit_test::fs::read_symlink("/proc/self/exe").string(),
                              {"--gtest_filter=WindowChild.CloseEndsTheProgram"}, dir.path(),
                              {{"KIT_TEST_CHILD", "1"},
                               {"PC_DISPLAY", "window"},
                               {"PC_SCALE", "1"},
                               {"PC_SNAPSHOT", "shot.png"},
                               {"PC_WINDOW_CAPTURE", "window.png"}});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("closing"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("still here"), std::string::npos) << result.output;
    EXPECT_TRUE(kit_test::fs::exists(dir / "shot.png"));
    ASSERT_TRUE(kit_test::fs::exists(dir / "window.png"));
    auto png = kit_test::read_file(dir / "window.png");
    ASSERT_GT(png.size(), 24u);
    // IHDR: 320 x 240, the 4:3 window at scale 1.
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
                                     png[at + 3]);
    };
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 240u);
}

pc::Frame read_picture(const kit_test::fs::path& file) {
    pc::Frame frame;
    std::string error;
    EXPECT_TRUE(pc::read_png(file.string(), frame.width, frame.height, frame.pixels, error))
        << file << ": " << error;
    return frame;
}

// The tool chain on the sample, the viewer in a real window: the window shows
// the viewer's screen stretched to 4:3, pixel for pixel what the snapshot holds.
TEST(Window, ViewerShowsTheSamplePictureIn4To3) {
    NEED_XVFB();
    for (const char* program : {"pixpack", "huegrab", "lookpic"})
        if (!kit_test::fs::exists(kit_test::bin(program)))
            GTEST_SKIP() << program << " is not built";
    kit_test::TempDir dir;
    kit_test::fs::copy_file(kit_test::source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
    ASSERT_EQ(kit_test::run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    ASSERT_EQ(kit_test::run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
    kit_test::write_text(dir / "look.txt", "wait 20\nkey q\n");
    auto result = kit_test::run_program("lookpic", {"SUNSET"}, dir.path(),
                                        {{"PC_DISPLAY", "window"},
                                         {"PC_SCALE", "2"},
                                         {"PC_SCRIPT", "look.txt"},
                                         {"PC_SNAPSHOT", "shot.png"},
                                         {"PC_WINDOW_CAPTURE", "window.png"}});
    ASSERT_EQ(result.status, 0) << result.output << result.errors;

    pc::Frame shot = read_picture(dir / "shot.png");
    pc::Frame window = read_picture(dir / "window.png");
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 480);
    int differing = 0;
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; x += 11) {
            // The middle of the window pixels that frame pixel (x, y) covers.
            int wx = x * 2 + 1, wy = (y * 12 + 6) / 5;
            if (window.at(wx, wy) != shot.at(x, y))
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(shot.at(160, 20), shot.at(160, 190)) << "a picture, not a plain screen";
}

// SDL2 comes in with the first window: a headless run never loads it.
TEST(Window, SdlIsLoadedOnlyWhenAWindowOpens) {
    NEED_XVFB();
    if (!kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "lookpic is not built";
    kit_test::TempDir dir;
    kit_test::fs::copy_file(kit_test::source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
    ASSERT_EQ(kit_test::run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    ASSERT_EQ(kit_test::run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
    kit_test::write_text(dir / "look.txt", "key q\n");
    for (const char* display : {"headless", "window"}) {
        auto result = kit_test::run_program(
            "lookpic", {"SUNSET"}, dir.path(),
            {{"PC_DISPLAY", display}, {"PC_SCRIPT", "look.txt"}, {"LD_DEBUG", "libs"}});
        ASSERT_EQ(result.status, 0) << display << ": " << result.errors;
        EXPECT_NE(result.errors.find("libc.so"), std::string::npos) << "no loader's report";
        EXPECT_EQ(result.errors.find("libSDL2") != std::string::npos,
                  std::string(display) == "window")
            << display;
    }
}

// With a script the window does not keep the program once the script has
// run out: a scripted session in a window ends by itself, snapshot written.
TEST(Window, EndOfTheScriptEndsTheProgram) {
    NEED_XVFB();
    if (!kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "lookpic is not built";
    kit_test::TempDir dir;
    std::vector<uint8_t> picture(64000, 0), palette(768, 0);
    ASSERT_TRUE(ggr_save((dir / "PIC.GGR").c_str(), picture.data()));
    ASSERT_TRUE(pgr_save((dir / "PIC.PGR").c_str(), palette.data()));
    kit_test::write_text(dir / "look.txt", "wait 5\n");
    auto started = std::chrono::steady_clock::now();
    auto result = kit_test::run_program(
        "lookpic", {"PIC"}, dir.path(),
        {{"PC_DISPLAY", "window"}, {"PC_SCRIPT", "look.txt"}, {"PC_SNAPSHOT", "shot.png"}});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "ended only when the test killed it";
    EXPECT_EQ(result.output, "loading !!!\n"); // ended in its key wait, as by Ctrl-Break
    EXPECT_TRUE(kit_test::fs::exists(dir / "shot.png"));
}

// ---- A person's mouse, through the X server --------------------------------------

// xdotool's output, or nothing when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& args) {
    static const std::string path = find_program("xdotool");
    if (path.empty())
        return std::nullopt;
    auto result = kit_test::run_program(path, args, kit_test::fs::temp_directory_path());
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

// A program's window that never appeared fails the test; in a sanitizer
// build, where a loaded machine can start a program slower than any wait,
// it only skips it.
#ifdef KIT_SANITIZED
#define NO_WINDOW() GTEST_SKIP() << "the program's window did not appear in time "
#else
#define NO_WINDOW() FAIL() << "the program's window did not appear "
#endif

// The id of the window titled `title`, waiting for it to appear.
std::string window_id(const std::string& title) {
    // Generous: a sanitizer build on a loaded machine starts slowly.
    for (int tries = 0; tries < 1200; ++tries) {
        if (auto out = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"})) {
            std::string id = out->substr(0, out->find('\n'));
            if (!id.empty())
                return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Centre of cell k of the palette utility, in window pixels at scale 1 (each
// screen pixel two window pixels wide).
int cell_window_x(int k) {
    return 2 * (23 * (k % 16) + 11) + 1;
}
int cell_window_y(int k) {
    return 29 * (k / 16) + 32;
}

// Drags with the left button at full speed and slower, then a click: every
// press and every release reaches the program where it happened, so the
// difference file names exactly the cells pressed and released.
TEST(Window, FastDragsInTheWindowExchangeTheCellsUnderThePressAndTheRelease) {
    NEED_XVFB();
    if (find_program("xdotool").empty())
        GTEST_SKIP() << "xdotool is not installed";
    if (!kit_test::fs::exists(kit_test::bin("huedesk")))
        GTEST_SKIP() << "huedesk is not built";
    struct Speed {
        const char* pause; // between the steps of a drag; empty: none
        int crossed;       // cells passed over between press and release
        const char* gap;   // between one drag's release and the next press; empty: none
    };
    // Each speed may take a second attempt: the X server, xdotool and the
    // program share a machine that other tests load, and a stall of one of
    // them for longer than a drag loses it as it would for a person.
    const Speed speeds[] = {{"", 4, "0.4"},     {"", 12, "0.4"}, {"0.004", 6, "0.4"},
                            {"0.03", 3, "0.4"}, {"", 4, ""},     {"0.004", 3, ""}};
    constexpr int kSpeeds = sizeof speeds / sizeof speeds[0];
    for (int round = 0; round < 2 * kSpeeds; ++round) {
        const Speed speed = speeds[round / 2];
        const bool last_attempt = round % 2 == 1;
        SCOPED_TRACE(std::string("pause ") + speed.pause + ", cells " +
                     std::to_string(speed.crossed) + ", gap " + speed.gap +
                     (last_attempt ? ", again" : ""));
        kit_test::TempDir dir;
        std::vector<uint8_t> palette(768);
        for (int i = 0; i < 768; ++i)
            palette[i] = static_cast<uint8_t>((i * 7 + i / 3) % 64);
        kit_test::write_file(dir / "SKY.PAL", palette);
        kit_test::RunResult result;
        std::thread program([&] {
            result = kit_test::run_program("huedesk", {"sky"}, dir.path(),
                                           {{"PC_DISPLAY", "window"}, {"PC_SCALE", "1"}});
        });
        std::string id = window_id("huedesk");
        if (id.empty()) {
            program.join();
            NO_WINDOW() << result.errors;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // drawn and listening

        // Drag d: press on row 2d, cross cells of that row, release on row 2d + 1.
        std::vector<std::pair<int, int>> swaps;
        std::vector<std::string> steps;
        auto step = [&](std::vector<std::string> words) {
            if (*speed.pause && !steps.empty()) {
                steps.push_back("sleep");
                steps.push_back(speed.pause);
            }
            steps.insert(steps.end(), words.begin(), words.end());
        };
        auto move_to = [&](int x, int y) {
            step({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        };
        for (int d = 0; d < 7; ++d) {
            int from = 32 * d + d % 3, to = 32 * d + 16 + 15 - d;
            // A hand takes longer between two drags than the program's redraw
            // of the grid; the zero gaps show that no press is lost when it
            // does not.
            if (d > 0 && *speed.gap)
                steps.insert(steps.end(), {"sleep", speed.gap});
            move_to(cell_window_x(from), cell_window_y(from));
            step({"mousedown", "1"});
            for (int c = 1; c <= speed.crossed; ++c)
                move_to(cell_window_x(32 * d + c % 16) + c % 5, cell_window_y(32 * d) + c % 7);
            move_to(cell_window_x(to), cell_window_y(to));
            step({"mouseup", "1"});
            swaps.emplace_back(from, to);
        }
        // A click changes nothing.
        move_to(cell_window_x(250), cell_window_y(250));
        step({"click", "1"});
        // Write and quit at once: the keys wait behind the mouse's reports.
        for (const char* key : {"w", "q"}) {
            steps.insert(steps.end(), {"key", key});
        }
        ASSERT_TRUE(xdotool(steps));
        program.join();
        ASSERT_EQ(result.status, 0) << result.errors;

        std::map<int, int> expected;
        for (auto [a, b] : swaps) {
            expected[a] = b;
            expected[b] = a;
        }
        std::string dif;
        for (auto [k, e] : expected)
            dif += std::to_string(k) + " " + std::to_string(e) + "\r\n";
        auto bytes = kit_test::read_file(dir / "NEWPAL.dif");
        const std::string written(bytes.begin(), bytes.end());
        if (written == dif) {
            round |= 1; // this speed is done
            continue;
        }
        if (last_attempt) {
            EXPECT_EQ(written, dif);
        }
    }
}

// A program of the kit in a window of the private server, run in the
// background while the test works the window from outside.
class WindowedProgram {
  public:
    WindowedProgram(const std::string& program, const std::vector<std::string>& args,
                    const kit_test::fs::path& dir, std::map<std::string, std::string> env)
        : name_(program) {
        env["PC_DISPLAY"] = "window";
        thread_ =
            std::thread([=, this] { result_ = kit_test::run_program(program, args, dir, env); });
        id_ = window_id(program);
    }
    ~WindowedProgram() { finish(); }
    const std::string& id() const { return id_; }
    const kit_test::RunResult& finish() {
        if (thread_.joinable())
            thread_.join();
        return result_;
    }

  private:
    std::string name_, id_;
    std::thread thread_;
    kit_test::RunResult result_;
};

// A black picture with its palette, for the viewer.
void write_black_picture(const kit_test::fs::path& dir) {
    std::vector<uint8_t> picture(64000, 0), palette(768, 0);
    ASSERT_TRUE(ggr_save((dir / "PIC.GGR").c_str(), picture.data()));
    ASSERT_TRUE(pgr_save((dir / "PIC.PGR").c_str(), palette.data()));
}

pc::Frame wait_for_picture(const kit_test::fs::path& file) {
    for (int tries = 0; tries < 100 && !kit_test::fs::exists(file); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return read_picture(file);
}

// Ctrl+F5 and Alt+Enter are the host's: a screenshot of what the window
// shows under a new name each time, full screen with the picture kept 4:3;
// the viewer, which ends at any key, sees neither.
TEST(Window, CtrlF5TakesScreenshotsAndAltEnterTogglesFullScreenUnseenByTheProgram) {
    NEED_XVFB();
    if (find_program("xdotool").empty() || !kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "needs xdotool and lookpic";
    kit_test::TempDir dir;
    write_black_picture(dir.path());
    WindowedProgram lookpic("lookpic", {"PIC"}, dir.path(), {{"PC_SCALE", "1"}});
    if (lookpic.id().empty())
        NO_WINDOW();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool({"mousemove", "--window", lookpic.id(), "10", "10"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+F5"}));
    pc::Frame first = wait_for_picture(dir / "lookpic_001.png");
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 240);

    ASSERT_TRUE(xdotool({"key", "alt+Return"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool({"key", "ctrl+F5"}));
    pc::Frame full = wait_for_picture(dir / "lookpic_002.png");
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);
    ASSERT_TRUE(xdotool({"key", "alt+Return"})); // and back
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool({"key", "ctrl+F5"}));
    pc::Frame back = wait_for_picture(dir / "lookpic_003.png");
    EXPECT_EQ(back.width, 320);

    ASSERT_TRUE(xdotool({"key", "q"}));
    const kit_test::RunResult& result = lookpic.finish();
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.errors.find("screenshot written to lookpic_003.png"), std::string::npos)
        << result.errors;
}

// Destroyed from outside without being asked, the window ends the program
// as closing it does: snapshot and capture written, status 0.
TEST(Window, WindowDestroyedFromOutsideEndsLikeClosing) {
    NEED_XVFB();
    if (find_program("xdotool").empty() || !kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "needs xdotool and lookpic";
    for (int round = 0; round < 3; ++round) {
        kit_test::TempDir dir;
        write_black_picture(dir.path());
        WindowedProgram lookpic("lookpic", {"PIC"}, dir.path(),
                                {{"PC_SNAPSHOT", "shot.png"}, {"PC_WINDOW_CAPTURE", "w.png"}});
        if (lookpic.id().empty())
            NO_WINDOW();
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * round));
        ASSERT_TRUE(xdotool({"windowclose", lookpic.id()}));
        const kit_test::RunResult& result = lookpic.finish();
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(kit_test::fs::exists(dir / "shot.png"));
        EXPECT_TRUE(kit_test::fs::exists(dir / "w.png"));
    }
}

// Too large a scale is cut to the largest whole one that fits, and said so.
TEST(Window, ScaleTooLargeForTheDesktopIsCutToTheLargestThatFits) {
    NEED_XVFB();
    pc::Settings s = window_settings();
    s.scale = 16;
    pc::Machine& machine = pc::Machine::reset(s);
    testing::internal::CaptureStderr();
    set_mode(0x13);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(machine.display().shown());
    int w = 0, h = 0;
    SDL_GetWindowSize(only_window(), &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(said, "PC_SCALE=16: a 5120 x 3840 window does not fit the desktop; scale 3 used\n");
    set_mode(0x03);
}

// No window to be had: the message names the desktop that was tried.
TEST(Window, NoWindowNamesTheDisplayTried) {
    if (!kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "lookpic is not built";
    kit_test::TempDir dir;
    write_black_picture(dir.path());
    auto result = kit_test::run_program("lookpic", {"PIC"}, dir.path(),
                                        {{"PC_DISPLAY", "window"}, {"DISPLAY", ":4093"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("DISPLAY=:4093"), std::string::npos) << result.errors;
}

// With virtual timing a program waiting in a window still gives up the processor.
TEST(Window, VirtualTimingInAWindowStillSleepsWhileWaiting) {
    NEED_XVFB();
    if (!kit_test::fs::exists(kit_test::bin("lookpic")))
        GTEST_SKIP() << "lookpic is not built";
    kit_test::TempDir dir;
    write_black_picture(dir.path());
    kit_test::write_text(dir / "look.txt", "wait 200\nkey q\n");
    struct rusage before {
    }, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto started = std::chrono::steady_clock::now();
    auto result = kit_test::run_program(
        "lookpic", {"PIC"}, dir.path(),
        {{"PC_DISPLAY", "window"}, {"PC_TIMING", "virtual"}, {"PC_SCRIPT", "look.txt"}});
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    getrusage(RUSAGE_CHILDREN, &after);
    ASSERT_EQ(result.status, 0) << result.errors;
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
    EXPECT_GE(wall, 1.0) << "200 waits of 5 ms";
    EXPECT_LT(cpu, wall / 2) << "cpu " << cpu << " s in " << wall << " s";
}

#else

TEST(Window, NeedsSdl) {
    GTEST_SKIP() << "built without the SDL2 window back end";
}

#endif

} // namespace
