// The stand-in's setup: display back end, timing, input script, snapshot
// file and the machine profile, taken from the environment like a machine's
// setup program would keep them. The kit's programs never read these.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pc {

enum class DisplayKind { Auto, Window, Headless, Terminal };
enum class TimingKind { Auto, Real, Virtual };
enum class CpuKind { I8086, I80186, I80286, I80386 };

struct Settings {
    DisplayKind display = DisplayKind::Auto;
    TimingKind timing = TimingKind::Auto;
    std::string snapshot;       // PNG of the last graphics frame, written when graphics mode ends
    std::string script;         // input script; empty: keys from the window or standard input
    int scale = 0;              // window scale factor, 0 = fit the desktop
    std::string window_capture; // PNG of what the window last showed, written as it closes

    // Machine profile.
    bool mouse = true;
    CpuKind cpu = CpuKind::I80386;
    bool fpu = true;
    int display_code = 0x08;     // 1A00h active display code, -1: function unsupported
    int ega_mode = -1;           // 12h/10h display mode byte (0 colour, 1 mono), -1: no EGA BIOS
    uint16_t equipment = 0x0026; // interrupt 11h word; bits 4-5 = 2: 80 x 25 colour

    // The host folder behind each DOS drive, A: first; empty: not mapped.
    std::array<std::string, 26> drive_folders;
};

// Reads the settings through `lookup` (getenv in real use). On a bad value
// returns nothing and puts a one-line explanation into `error`.
std::optional<Settings> parse_settings(const std::function<const char*(const char*)>& lookup,
                                       std::string& error);

// The settings of this run, read from the environment and checked once as
// the program is loaded, before its main runs: a bad value or a script that
// cannot be read ends the program there (one line on standard error, status
// 2). Needs no machine.
const Settings& startup_settings();

} // namespace pc
