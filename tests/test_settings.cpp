// The stand-in's settings from the environment: defaults, good and bad
// values, drive folders, PC_ names that are no setting, and the hints a
// program gets on standard error.
#include "settings.h"
#include "support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using pc::Settings;

// Runs the parser on a map instead of the real environment, so the tests do not depend on the
// caller's variables. A name that is not in the map gives null, as getenv does. A name that is
// there gives a pointer into the map's own string, which lives as long as the call.
std::optional<Settings> parse(const std::map<std::string, std::string>& env, std::string& error) {
    return pc::parse_settings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        error);
}

TEST(Settings, DefaultsAreAVgaColourMachineWithA386CoprocessorAndMouse) {
    std::string error;
    auto s = parse({}, error);
    // An ASSERT, because the lines below dereference `s`, which is empty when the parser refuses.
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->display, pc::DisplayKind::Auto);
    EXPECT_EQ(s->timing, pc::TimingKind::Auto);
    EXPECT_TRUE(s->snapshot.empty());
    EXPECT_TRUE(s->script.empty());
    EXPECT_EQ(s->scale, 0);
    EXPECT_TRUE(s->mouse);
    EXPECT_EQ(s->cpu, pc::CpuKind::I80386);
    EXPECT_TRUE(s->fpu);
    EXPECT_EQ(s->display_code, 0x08);
    EXPECT_EQ(s->ega_mode, -1);
    EXPECT_EQ(s->equipment, 0x0026);
    for (const std::string& folder : s->drive_folders)
        EXPECT_TRUE(folder.empty());
}

TEST(Settings, EmptyValuesMeanTheDefault) {
    std::string error;
    // Unlike an unset variable, these reach the parser as a pointer to an empty text. Other tests
    // rely on this rule to switch PC_DISPLAY off without removing it.
    auto s = parse({{"PC_SCALE", ""}, {"PC_CPU", ""}, {"PC_DISPLAY", ""}}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->scale, 0);
    EXPECT_EQ(s->cpu, pc::CpuKind::I80386);
}

// One row of the table below: a variable, a text for it, and a check of the field it should set.
// The checks are generic lambdas; std::function calls them with a const Settings, so `auto&` binds
// to that.
struct Good {
    const char* name;
    const char* value;
    std::function<bool(const Settings&)> holds;
};

TEST(Settings, GoodValues) {
    // The rows pin the rules for reading values. Words match in any case ("Headless", "VIRTUAL"),
    // numbers may be decimal or 0x hexadecimal, and a leading zero does not mean octal: "010" is
    // 10, not 8. The ends of the ranges are here too, such as 16 for PC_SCALE and 65535 for
    // PC_EQUIPMENT. Where a value equals the default, as with PC_CPU=80386, the row shows that it
    // is accepted but not that it changed anything.
    const Good cases[] = {
        {"PC_DISPLAY", "window", [](auto& s) { return s.display == pc::DisplayKind::Window; }},
        {"PC_DISPLAY", "Headless", [](auto& s) { return s.display == pc::DisplayKind::Headless; }},
        {"PC_DISPLAY", "terminal", [](auto& s) { return s.display == pc::DisplayKind::Terminal; }},
        {"PC_DISPLAY", "auto", [](auto& s) { return s.display == pc::DisplayKind::Auto; }},
        {"PC_TIMING", "real", [](auto& s) { return s.timing == pc::TimingKind::Real; }},
        {"PC_TIMING", "VIRTUAL", [](auto& s) { return s.timing == pc::TimingKind::Virtual; }},
        {"PC_SNAPSHOT", "out dir/shot.png",
         [](auto& s) { return s.snapshot == "out dir/shot.png"; }},
        {"PC_SCRIPT", "session.txt", [](auto& s) { return s.script == "session.txt"; }},
        {"PC_WINDOW_CAPTURE", "w.png", [](auto& s) { return s.window_capture == "w.png"; }},
        {"PC_SCALE", "1", [](auto& s) { return s.scale == 1; }},
        {"PC_SCALE", "16", [](auto& s) { return s.scale == 16; }},
        {"PC_SCALE", "0", [](auto& s) { return s.scale == 0; }},
        {"PC_MOUSE", "0", [](auto& s) { return !s.mouse; }},
        {"PC_MOUSE", "no", [](auto& s) { return !s.mouse; }},
        {"PC_MOUSE", "YES", [](auto& s) { return s.mouse; }},
        {"PC_MOUSE", "1", [](auto& s) { return s.mouse; }},
        {"PC_CPU", "8086", [](auto& s) { return s.cpu == pc::CpuKind::I8086; }},
        {"PC_CPU", "80186", [](auto& s) { return s.cpu == pc::CpuKind::I80186; }},
        {"PC_CPU", "80286", [](auto& s) { return s.cpu == pc::CpuKind::I80286; }},
        {"PC_CPU", "80386", [](auto& s) { return s.cpu == pc::CpuKind::I80386; }},
        {"PC_FPU", "0", [](auto& s) { return !s.fpu; }},
        {"PC_FPU", "yes", [](auto& s) { return s.fpu; }},
        {"PC_DISPLAY_CODE", "0x0D", [](auto& s) { return s.display_code == 0x0D; }},
        {"PC_DISPLAY_CODE", "3", [](auto& s) { return s.display_code == 3; }},
        {"PC_DISPLAY_CODE", "0xff", [](auto& s) { return s.display_code == 0xFF; }},
        {"PC_DISPLAY_CODE", "none", [](auto& s) { return s.display_code == -1; }},
        {"PC_DISPLAY_CODE", "-1", [](auto& s) { return s.display_code == -1; }},
        {"PC_DISPLAY_CODE", "010", [](auto& s) { return s.display_code == 10; }}, // not octal
        {"PC_EGA", "colour", [](auto& s) { return s.ega_mode == 0; }},
        {"PC_EGA", "Color", [](auto& s) { return s.ega_mode == 0; }},
        {"PC_EGA", "mono", [](auto& s) { return s.ega_mode == 1; }},
        {"PC_EGA", "none", [](auto& s) { return s.ega_mode == -1; }},
        {"PC_EGA", "1", [](auto& s) { return s.ega_mode == 1; }},
        {"PC_EGA", "-1", [](auto& s) { return s.ega_mode == -1; }},
        {"PC_EQUIPMENT", "0x0016", [](auto& s) { return s.equipment == 0x0016; }},
        {"PC_EQUIPMENT", "65535", [](auto& s) { return s.equipment == 0xFFFF; }},
        {"PC_EQUIPMENT", "0", [](auto& s) { return s.equipment == 0; }},
    };
    for (const Good& c : cases) {
        std::string error;
        // One variable is set at a time, so a row cannot pass through the effect of another.
        auto s = parse({{c.name, c.value}}, error);
        ASSERT_TRUE(s) << c.name << "=" << c.value << ": " << error;
        EXPECT_TRUE(c.holds(*s)) << c.name << "=" << c.value;
    }
}

TEST(Settings, BadValuesAreRefusedWithTheNameAndValue) {
    // Many rows sit just past a limit: 17 for PC_SCALE, 256 for PC_DISPLAY_CODE, 65536 for
    // PC_EQUIPMENT. 99999999999 does not fit in 32 bits and must not wrap into range, and 0x1FFFF
    // would become a valid 0xFFFF if it were cut to 16 bits. "2x", " 2" and "12 34" show that the
    // whole text has to be the number.
    const std::pair<const char*, const char*> cases[] = {
        {"PC_DISPLAY", "windows"},   {"PC_DISPLAY", "x11"},       {"PC_TIMING", "fast"},
        {"PC_SCALE", "17"},          {"PC_SCALE", "-1"},          {"PC_SCALE", "2x"},
        {"PC_SCALE", " 2"},          {"PC_SCALE", "99999999999"}, {"PC_MOUSE", "maybe"},
        {"PC_MOUSE", "2"},           {"PC_CPU", "486"},           {"PC_CPU", "80486"},
        {"PC_FPU", "387"},           {"PC_DISPLAY_CODE", "256"},  {"PC_DISPLAY_CODE", "0x"},
        {"PC_DISPLAY_CODE", "-2"},   {"PC_DISPLAY_CODE", "vga"},  {"PC_EGA", "2"},
        {"PC_EGA", "green"},         {"PC_EQUIPMENT", "65536"},   {"PC_EQUIPMENT", "-1"},
        {"PC_EQUIPMENT", "0x1FFFF"}, {"PC_EQUIPMENT", "12 34"},
    };
    for (const auto& [name, value] : cases) {
        // A fresh string for each row, so a message left from the row before cannot satisfy the
        // checks.
        std::string error;
        auto s = parse({{name, value}}, error);
        EXPECT_FALSE(s) << name << "=" << value << " was accepted";
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_NE(error.find(value), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// The table of SETTINGS.md is the list of settings: the variables it names
// are exactly those the parser reads, and every plain value it gives is taken.
TEST(Settings, TheDocumentedTableIsWhatIsParsed) {
    std::ifstream in(kit_test::source("pc/SETTINGS.md"));
    ASSERT_TRUE(in);
    std::set<std::string> documented;
    // Keyed by the name as group 1 of the row pattern gives it, which for a family is the part
    // before the letter.
    std::map<std::string, std::vector<std::string>> values;
    // A family of settings, `PC_NAME_<letter>`, stands for NAME_A to NAME_Z.
    const std::regex row(R"(^\| `(PC_[A-Z_]+)(<letter>)?` \| ([^|]*) \|)");
    const std::regex word("`([^`]+)`");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Group 1 is the name, group 2 the `<letter>` mark if there is one, group 3 the text of
        // the second column. Headings, rulers and prose do not match and are skipped.
        if (!std::regex_search(line, m, row))
            continue;
        // For `PC_DRIVE_<letter>` group 1 is "PC_DRIVE_", which becomes the 26 names PC_DRIVE_A to
        // PC_DRIVE_Z.
        if (m[2].matched)
            for (char letter = 'A'; letter <= 'Z'; ++letter)
                documented.insert(m[1].str() + letter);
        else
            documented.insert(m[1]);
        // A string of its own, because the iterator below keeps positions in it while the loop
        // runs.
        std::string cell = m[3];
        for (std::sregex_iterator w(cell.begin(), cell.end(), word), end; w != end; ++w) {
            std::string value = (*w)[1];
            // A quoted text with two dots or a blank is not one plain value, so it is not tried on
            // the parser.
            if (value.find("..") == std::string::npos && value.find(' ') == std::string::npos)
                values[m[1]].push_back(value);
        }
    }
    std::set<std::string> read;
    std::string error;
    // The parser itself tells which variables it reads: this lookup notes every name it is asked
    // for. It answers null throughout, so no bad value can make the parser stop before it has
    // asked for them all.
    pc::parse_settings(
        [&](const char* name) -> const char* {
            read.insert(name);
            return nullptr;
        },
        error);
    // Equal sets work in both directions: a setting missing from the table fails, and so does a
    // row that nothing reads.
    EXPECT_EQ(documented, read);
    for (const auto& [name, words] : values)
        for (const std::string& value : words) {
            auto s = parse({{name, value}}, error);
            EXPECT_TRUE(s) << name << "=" << value << ": " << error;
        }
    // If the layout of the table changed so that no row matched, the loop above would have nothing
    // to do and pass. These two checks make sure that rows and values were found.
    EXPECT_FALSE(values["PC_EGA"].empty());
    EXPECT_TRUE(documented.count("PC_DRIVE_A") && documented.count("PC_DRIVE_Z"));
}

TEST(Settings, DrivesMapToExistingFolders) {
    kit_test::TempDir dir;
    std::string error;
    auto s = parse({{"PC_DRIVE_D", dir.path().string()}, {"PC_DRIVE_A", "/"}}, error);
    ASSERT_TRUE(s) << error;
    // The index is the letter's distance from A, so D is 3, A is 0 and Z is 25.
    EXPECT_EQ(s->drive_folders[3], dir.path().string());
    EXPECT_EQ(s->drive_folders[0], "/");
    // Both neighbours of D, one other low letter and the last drive: a folder must not spill into
    // a slot that was not set.
    for (size_t i : {1, 2, 4, 25})
        EXPECT_TRUE(s->drive_folders[i].empty()) << i;

    const std::string file = (dir / "file").string();
    kit_test::write_text(file, "x");
    const std::string missing = (dir / "missing").string();
    // The first path exists but is no folder, the second does not exist; both get the same
    // message, compared in full.
    for (const std::string& bad : {file, missing}) {
        auto refused = parse({{"PC_DRIVE_Z", bad}}, error);
        EXPECT_FALSE(refused) << bad;
        EXPECT_EQ(error, "PC_DRIVE_Z='" + bad + "' is not valid: expected an existing folder");
    }
}

// A PC_ variable that is no setting gets one line, naming the setting within
// two letters of it (case aside) where there is one.
TEST(Settings, UnknownVariablesAreNamedWithTheNearestSetting) {
    const std::string ignored = " is not a setting and is ignored";
    // DIPSLAY differs from DISPLAY in two places, which is still near enough. In PC_display seven
    // letters differ in case alone, which counts as no difference. COLOURS is near no setting, so
    // the manual page is named instead. The control character is written out as \x01 and so does
    // not reach the user's terminal raw.
    const std::pair<const char*, std::string> cases[] = {
        {"PC_DIPSLAY=headless", "PC_DIPSLAY" + ignored + ": did you mean PC_DISPLAY?"},
        {"PC_SNAPSHOTS=a.png", "PC_SNAPSHOTS" + ignored + ": did you mean PC_SNAPSHOT?"},
        {"PC_display=window", "PC_display" + ignored + ": did you mean PC_DISPLAY?"},
        {"PC_SCRIP=", "PC_SCRIP" + ignored + ": did you mean PC_SCRIPT?"},
        {"PC_DRIVE_CC=/tmp", "PC_DRIVE_CC" + ignored + ": did you mean PC_DRIVE_C?"},
        {"PC_COLOURS=256", "PC_COLOURS" + ignored + " (pc-settings(7) lists the settings)"},
        {"PC_\x01=1", "PC_\\x01" + ignored + " (pc-settings(7) lists the settings)"},
    };
    for (const auto& [variable, note] : cases) {
        // Laid out like the process environment: NAME=value texts ended by a null pointer. The
        // ordinary variable and the real setting around the odd one must add no note of their own.
        const char* environment[] = {"HOME=/root", variable, "PC_DISPLAY=headless", nullptr};
        EXPECT_EQ(pc::unknown_settings(environment), std::vector<std::string>{note}) << variable;
    }
    // Settings (empty or not) and names that do not start with PC_ are no concern of ours.
    const char* quiet[] = {"PC_DISPLAY=bogus", "PC_DRIVE_Q=", "XPC_DISPLAY=1", "pc_display=1",
                           "PCDISPLAY=1",      "PC_EGA",      nullptr};
    // A bad value for a known name is left to parse_settings, and an entry without an equals sign
    // still counts as its name. The prefix is matched exactly: `pc_` and `XPC_` are other people's
    // variables.
    EXPECT_EQ(pc::unknown_settings(quiet), std::vector<std::string>{});
}

// The note comes as the program is loaded, and the program runs all the same.
TEST(Settings, AMisspeltSettingIsNamedAndTheProgramStillRuns) {
    kit_test::TempDir dir;
    // Without arguments the program prints its usage and ends with 0. The note goes to the other
    // stream, so each can be checked by itself.
    kit_test::RunResult r = kit_test::run_program("pixpack", {}, dir.path(), {{"PC_DIPSLAY", "x"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("USAGE : PIXPACK", 0), 0u) << r.output;
    EXPECT_EQ(r.errors, "PC_DIPSLAY is not a setting and is ignored: did you mean PC_DISPLAY?\n");
}

// A graphics mode that nothing shows is said once, on standard error, when
// the display was chosen automatically; a snapshot, an explicit headless run
// or a program that stays in text mode says nothing.
TEST(Settings, AGraphicsModeNothingShowsNamesTheSettingsThatWould) {
    kit_test::TempDir dir;
    const kit_test::fs::path pcx = kit_test::source("sample/SUNSET.PCX");
    kit_test::fs::copy_file(pcx, dir / "SUNSET.PCX");
    // Between them these two make, from the PCX, the files that lookpic opens below.
    for (const char* program : {"pixpack", "huegrab"})
        ASSERT_EQ(kit_test::run_program(program, {"SUNSET"}, dir.path()).status, 0);
    // No window system can be found, and the output is captured rather than a terminal, so TERM
    // does not help: the automatic choice has nowhere to draw.
    const std::map<std::string, std::string> nowhere = {
        {"PC_DISPLAY", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TERM", "xterm"}};
    auto with = [&](std::map<std::string, std::string> more) {
        // insert leaves keys that are already there alone, so the caller's PC_DISPLAY wins over
        // the one in `nowhere`.
        more.insert(nowhere.begin(), nowhere.end());
        return more;
    };
    // The blank at the end is the keyboard input, the key that lets the viewer finish.
    kit_test::RunResult r = kit_test::run_program("lookpic", {"SUNSET"}, dir.path(), nowhere, " ");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Succeed"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_NE(r.errors.find("PC_SNAPSHOT="), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("PC_DISPLAY="), std::string::npos) << r.errors;

    const std::map<std::string, std::string> quiet[] = {
        with({{"PC_SNAPSHOT", "shot.png"}}),
        with({{"PC_DISPLAY", "headless"}}),
        with({{"PC_DISPLAY", "auto"}, {"PC_SNAPSHOT", "shot.png"}}),
    };
    for (const auto& env : quiet) {
        r = kit_test::run_program("lookpic", {"SUNSET"}, dir.path(), env, " ");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
    }
    // The same surroundings as the first run, but this program does not leave text mode, so there
    // is nothing to warn about.
    r = kit_test::run_program("pixpack", {"SUNSET", "AGAIN"}, dir.path(), nowhere);
    EXPECT_EQ(r.errors, "");
}

} // namespace
