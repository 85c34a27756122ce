// The stand-in's setup: display back end, timing, input script, snapshot
// file and the machine profile, taken from the environment like a machine's
// setup program would keep them. The kit's programs never read these; the
// load-time check (startup.h) reads them for the stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// One line for each variable of `environment` (NAME=value strings, ending
// with a null) that starts with PC_ but is no setting, which the settings
// then ignore: it names the setting within two letters of it (edit
// distance, case aside), when there is one.
std::vector<std::string> unknown_settings(const char* const* environment);

} // namespace pc
