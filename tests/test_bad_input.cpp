// Bad input and write faults for huedesk and ggrmap, and for the stand-in's
// own settings, input script and snapshot: each program run as a process in
// a fresh folder, headless. Every run must end by itself, without a signal,
// with its message, and with no file lost, half-written or left behind.
#include "ggr.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;
using Env = std::map<std::string, std::string>;

// 256 entries of three bytes each. This is the least huedesk is expected to take as a palette: 767
// bytes end in silence, while a longer file is read for its first 768.
constexpr size_t kPaletteBytes = 768;

// The string is built from the byte range, so its length is the file's length and a NUL byte
// inside does not cut it short.
std::string text_of(const fs::path& file) {
    const Bytes bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

// Every entry below `dir`, relative to it, hidden ones included; links are
// listed, not followed.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw. An entry that cannot be walked ends the loop
    // with the names found so far, so two listings of the same unchanged folder stop alike and
    // still compare equal.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.push_back(it->path().lexically_relative(dir).string());
    // A folder is walked in no fixed order, so the names are sorted before callers compare them
    // with a list or an earlier listing. The order is by byte: upper case comes before lower,
    // NEWPAL.PAL before NEWPAL.dif.
    std::sort(names.begin(), names.end());
    return names;
}

// Takes `names` by value, so the caller's listing stays as it was. The result is sorted again
// because it is compared with what `listing` returns, which has the same order.
std::vector<std::string> plus(std::vector<std::string> names,
                              const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Ended by itself, not by a signal (a core dump included).
void expect_no_signal(const RunResult& r) {
    // RunResult starts with a status of -1, so this also catches a run whose status was never
    // filled in. A process killed by signal 11 shows as 139, which the next check turns back into
    // 11 for the message.
    EXPECT_GE(r.status, 0);
    EXPECT_LT(r.status, 128) << "killed by signal " << r.status - 128 << "\n" << r.errors;
}

// The program with its files limited to `blocks` of 512 bytes, as a shell's
// ulimit sets it.
RunResult run_limited(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& cwd, int blocks, const Env& env = {},
                      const std::string& input = "") {
    // The limit is set in the shell and kept across `exec`, which puts the program in the shell's
    // place, so the status that comes back is the program's own. With `blocks` at 2, no file it
    // writes can grow past 1024 bytes. Words are put between single quotes as they stand, so
    // neither the path nor an argument may contain one.
    std::string command =
        "ulimit -f " + std::to_string(blocks) + " && exec '" + bin(program).string() + "'";
    for (const auto& a : args)
        command += " '" + a + "'";
    return run_program("/bin/sh", {"-c", command}, cwd, env, input);
}

// How a case starts its program: Plain through run_program, Unprivileged through run_unprivileged,
// which may give no result, and Limited through run_limited. Only Limited looks at the case's
// `blocks`.
enum class How { Plain, Unprivileged, Limited };

// Five folders of 60 characters, one in another: a path of more than 300,
// each folder followed by `separator`.
std::string nested_folders(char separator) {
    // Five times 60 letters and a separator give 305 characters. Each folder name alone stays well
    // below the 255 a host name may have, so it is the whole path that is long. The text ends in a
    // separator, so a file name can be put straight behind it.
    std::string path;
    for (char c : std::string("defgh"))
        path += std::string(60, c) + separator;
    return path;
}

// ---- huedesk ----------------------------------------------------------------------

// A grey ramp, four entries to a shade: a brightness sort turns it round,
// moving nearly every entry, and gives the same bytes whatever it does with
// entries of equal keys.
Bytes ramp_palette(size_t bytes = kPaletteBytes) {
    // `bytes` must be at least 768, since the loop below fills 256 entries whatever the size. What
    // lies beyond keeps the filler 0x2A, which would show in a comparison if a program copied more
    // than the palette.
    Bytes pal(bytes, 0x2A);
    // The three components of an entry are equal, so it is a grey. Entries 0 to 3 get 0, entry 5
    // gets 5 / 4 = 1 and entry 255 gets 63.
    for (size_t e = 0; e < 256; ++e)
        pal[3 * e] = pal[3 * e + 1] = pal[3 * e + 2] = static_cast<uint8_t>(e / 4);
    return pal;
}

// `ramp_palette` turned round, brightest first: entries 0 to 3 hold 63, entry 4 holds 63 - 1 = 62
// and entry 255 holds 0. It is worked out here by itself, so the program's sort is not checked
// against its own result.
Bytes ramp_sorted_by_brightness() {
    Bytes pal(kPaletteBytes);
    for (size_t k = 0; k < 256; ++k)
        pal[3 * k] = pal[3 * k + 1] = pal[3 * k + 2] = static_cast<uint8_t>(63 - k / 4);
    return pal;
}

// The script and the snapshot of a session live beside the work folder, so
// that only what the program writes shows in it.
class Session {
  public:
    // Opened to everyone because run_unprivileged may start the program as another user, who must
    // be able to read the script and put the snapshot in this folder.
    Session() { fs::permissions(side_.path(), fs::perms::all); }
    // Writes the script anew on each call and returns the variables that point to it and to the
    // snapshot. The Session must outlive the run: its folder goes with it, script and picture
    // included.
    Env env(const std::string& script) const {
        write_text(side_ / "session.txt", script);
        return {{"PC_SCRIPT", (side_ / "session.txt").string()},
                {"PC_SNAPSHOT", screen().string()}};
    }
    // Tests look at whether this file exists: there after a session that ran to its end, absent
    // when the program stopped before it showed anything.
    fs::path screen() const { return side_ / "screen.png"; }

  private:
    TempDir side_;
};

// One run of huedesk with a file pattern. The folder is built by `make`, listed, and listed again
// after the run, so the table need only tell what is new.
struct SpecCase {
    const char* what;
    // Called on the empty work folder before the first listing, so whatever it makes counts as
    // there before the run.
    std::function<void(const fs::path&)> make;
    // The last argument is the pattern; the test also shows its beginning in the trace of a
    // failure.
    std::vector<std::string> args;
    std::string run_in;                // folder of the run, below the work folder
    std::optional<std::string> newpal; // where the new palette appears; none: a silent end
};

// Makes the folders above the file as well, so a case can name a file deep in a tree in one call.
void write_ramp(const fs::path& file, size_t bytes = kPaletteBytes) {
    fs::create_directories(file.parent_path());
    write_file(file, ramp_palette(bytes));
}

// Runs the same short session, write and quit, for each pattern. Where no palette can be read the
// folder must stay untouched and no snapshot may appear; elsewhere exactly two files must be added
// beside the palette that was found.
TEST(HuedeskBadInput, PatternsEndSilentlyOrFindTheirFile) {
    // Clearly past each length and not just at it. 300 characters cannot be a file name on the
    // host, while 150 and an extension can, so the shorter one also has a case in which the file
    // is there and must be found.
    const std::string over_255(300, 'x');
    const std::string over_100(150, 'y');
    // The same folders twice: backslashes for the argument given to the program, slashes for
    // making them on the host and for the expected place of the result.
    const std::string nested_dos = nested_folders('\\'), nested_host = nested_folders('/');
    // These three helpers return the `make` step of a case. They keep the bare pointer to the
    // name, which is fine for string literals only.
    const auto folder = [](const char* name) {
        return [name](const fs::path& d) { fs::create_directories(d / name); };
    };
    const auto ramp = [](const char* name, size_t bytes = kPaletteBytes) {
        return [name, bytes](const fs::path& d) { write_ramp(d / name, bytes); };
    };
    const auto bytes = [](const char* name, size_t count) {
        return [name, count](const fs::path& d) {
            // Cuts the file from the start of a full ramp, so `count` may be 768 at most. The
            // short files thus hold good palette data and are refused for their length alone.
            const Bytes pal = ramp_palette();
            write_file(d / name, Bytes(pal.begin(), pal.begin() + static_cast<long>(count)));
        };
    };

    // Most patterns are in lower case and the files in upper case, so the cases also rely on names
    // being matched without regard to case. The new palette takes its extension from the file
    // found, not from the pattern: SKY.PAL gives NEWPAL.PAL, and a file ending in .pal gives
    // NEWPAL.pal.
    const SpecCase cases[] = {
        // Nothing that can be read as a palette: no output, no file, no screen.
        {"missing", [](const fs::path&) {}, {"sky"}, "", {}},
        {"empty", bytes("SKY.PAL", 0), {"sky"}, "", {}},
        {"one byte", bytes("SKY.PAL", 1), {"sky"}, "", {}},
        {"767 bytes", bytes("SKY.PAL", 767), {"sky.pal"}, "", {}},
        {"a folder of that name", folder("SKY.PAL"), {"sky"}, "", {}},
        {"only a folder matches", folder("PALS.PAL"), {"*.*"}, "", {}},
        {"a pattern ending in a separator", folder("PALS"), {"pals\\"}, "", {}},
        {"wildcards matching nothing", ramp("SKY.PAL"), {"*.pgr"}, "", {}},
        {"wildcards matching nothing", ramp("SKY.PAL"), {"q?.*"}, "", {}},
        {"a folder that is not there", ramp("SKY.PAL"), {"nodir\\*.*"}, "", {}},
        {"a file taken for a folder", ramp("SKY.PAL"), {"sky.pal\\*.*"}, "", {}},
        {"a drive that is not mapped", ramp("SKY.PAL"), {"q:sky"}, "", {}},
        {"'..' above the root of the current drive", folder("run"), {"c:..\\sky"}, "run", {}},
        {"a host file named with a drive",
         [](const fs::path& d) { write_ramp(d / "c:sky.PAL"); },
         {"c:sky"},
         "",
         {}},
        {"an empty pattern", ramp("SKY.PAL"), {""}, "", {}},
        {"an empty pattern", ramp("SKY.PAL"), {"-g", ""}, "", {}},
        {"a name over 255 characters", ramp("SKY.PAL"), {over_255}, "", {}},
        {"over 255 characters in nested folders",
         [&](const fs::path& d) { write_ramp(d / nested_host / "SKY.PAL"); },
         {nested_dos + over_255},
         "",
         {}},
        {"'..' out of the folder to nothing", folder("run"), {"..\\nowhere*"}, "run", {}},
        {"a device", [](const fs::path&) {}, {"/dev/zero.*"}, "", {}},
        {"a named pipe",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "SKY.PAL").c_str(), 0644), 0); },
         {"sky"},
         "",
         {}},
        {"a link to a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "PALS");
             // The name matches but leads to a folder, so the outcome must be that of a real
             // folder called SKY.PAL. The listing shows the link without following it.
             fs::create_directory_symlink(d / "PALS", d / "SKY.PAL");
         },
         {"sky"},
         "",
         {}},
        {"a dangling link",
         [](const fs::path& d) { fs::create_symlink(d / "gone", d / "SKY.PAL"); },
         {"sky"},
         "",
         {}},

        // Unusual but good names: the palette is read and the files are
        // written beside it.
        {"spaces", ramp("my sky.PAL"), {"my sky"}, "", "NEWPAL.PAL"},
        {"non-ASCII letters", ramp("s\xc3\xb6nne.pal"), {"s\xc3\xb6nne"}, "", "NEWPAL.pal"},
        {"bytes that are no UTF-8", ramp("\xff\xfe\x01.PAL"), {"\xff\xfe\x01"}, "", "NEWPAL.PAL"},
        {"'..' up from the folder of the run, as a host path",
         [](const fs::path& d) {
             // The program runs in `run`, one level below the palette. With a slash, '..' really
             // goes up, so NEWPAL.PAL is expected here beside SKY.PAL and not in the folder of the
             // run.
             write_ramp(d / "SKY.PAL");
             fs::create_directory(d / "run");
         },
         {"../sky"},
         "run",
         "NEWPAL.PAL"},
        // Written the DOS way, '..' stays at the root of the current drive.
        {"'..' up from the folder of the run, the DOS way",
         [](const fs::path& d) {
             // The same files as in the host path case; only the separator in the pattern differs.
             // `run` counts as the root here, so the palette above it must not be found.
             write_ramp(d / "SKY.PAL");
             fs::create_directory(d / "run");
         },
         {"..\\sky"},
         "run",
         {}},
        {"'..' up from the root to a file there",
         [](const fs::path& d) { write_ramp(d / "run" / "SKY.PAL"); },
         {"..\\run\\..\\sky"},
         "run",
         "run/NEWPAL.PAL"},
        {"a name on the current drive's root",
         [](const fs::path& d) { write_ramp(d / "run" / "SKY.PAL"); },
         {"\\..\\sky"},
         "run",
         "run/NEWPAL.PAL"},
        {"'..' inside the path",
         [](const fs::path& d) {
             // The '..' takes back `b`, which leaves a\sky.pgr. The files must land in `a`, where
             // the palette is, though the run itself is in the folder above.
             write_ramp(d / "a" / "SKY.PGR");
             fs::create_directory(d / "a" / "b");
         },
         {"a\\b\\..\\sky.pgr"},
         "",
         "a/NEWPAL.PGR"},
        {"two dots in a row", ramp("SKY..PAL"), {"sky..pal"}, "", "NEWPAL.PAL"},
        // C:, the current drive, is the current folder.
        {"the current drive", ramp("SKY.PAL"), {"c:sky"}, "", "NEWPAL.PAL"},
        {"the current drive's root", ramp("SKY.PAL"), {"C:\\SKY"}, "", "NEWPAL.PAL"},
        {"'..' inside the current drive",
         [](const fs::path& d) {
             // The first '..' leaves `a`, the second is already at the root and stays there, so
             // c:\a\..\..\sky comes down to SKY.PAL in the current folder.
             write_ramp(d / "SKY.PAL");
             fs::create_directory(d / "a");
         },
         {"c:\\a\\..\\..\\sky"},
         "",
         "NEWPAL.PAL"},
        {"a name over 100 characters that is not there", ramp("yyy.PAL"), {over_100}, "", {}},
        {"a name over 100 characters",
         [&](const fs::path& d) { write_ramp(d / (over_100 + ".PAL")); },
         {over_100},
         "",
         "NEWPAL.PAL"},
        {"nested folders over 255 characters",
         [&](const fs::path& d) { write_ramp(d / nested_host / "SKY.PAL"); },
         {nested_dos + "s*"},
         "",
         nested_host + "NEWPAL.PAL"},
        {"a folder before the first file",
         [](const fs::path& d) {
             // A folder whose name matches and sorts before the palette. The search must pass over
             // it and go on to B.PAL instead of stopping at the first match.
             fs::create_directory(d / "A.PAL");
             write_ramp(d / "B.PAL");
         },
         {"*"},
         "",
         "NEWPAL.PAL"},
        {"over 64 KiB", ramp("BIG.PAL", 65536 + 100), {"big"}, "", "NEWPAL.PAL"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, since some of the patterns run to several hundred.
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.args.back().substr(0, 40));
        TempDir dir;
        Session session;
        c.make(dir.path());
        // Taken after `make` and before the run; this order makes the later comparisons show the
        // program's work and nothing else.
        const auto before = listing(dir.path());
        // An empty `run_in` leaves the work folder itself. The script writes at once, without
        // sorting first, so the new palette must equal the one that was read.
        RunResult r = run_program("huedesk", c.args, dir / c.run_in, session.env("key w\nkey q\n"));
        expect_no_signal(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "");
        if (!c.newpal) {
            // Equal listings rule out a new palette, a difference file and a temporary file in one
            // check.
            EXPECT_EQ(listing(dir.path()), before);
            EXPECT_FALSE(fs::exists(session.screen())) << "the screen changed";
            continue;
        }
        // The difference file sits beside the palette and ends in a lower-case .dif whatever the
        // palette's own extension: a/NEWPAL.PGR goes with a/NEWPAL.dif.
        const std::string dif = fs::path(*c.newpal).replace_filename("NEWPAL.dif").string();
        EXPECT_EQ(listing(dir.path()), plus(before, {*c.newpal, dif}));
        // A missing file has already failed the listing check above; the contents are compared
        // only when there are some.
        if (fs::exists(dir / *c.newpal)) {
            // Compared with a plain 768-byte ramp, so for the file of more than 64 KiB this also
            // shows that none of the filler behind the palette was written.
            EXPECT_EQ(read_file(dir / *c.newpal), ramp_palette());
        }
        if (fs::exists(dir / dif)) {
            // No entry was moved, so the difference file is there but has no lines.
            EXPECT_EQ(text_of(dir / dif), "");
        }
    }
}

TEST(HuedeskBadInput, UnreadableFileOrFolderEndsSilently) {
    struct Case {
        const char* what;
        std::string spec;
        // The one entry under the work folder that loses its permissions; everything else stays
        // readable, so a failure can come from nowhere else.
        const char* chmod_path;
        fs::perms perms;
    };
    // The last mode is 0111: a file whose name is known could still be opened through that folder,
    // but its names cannot be listed, so a pattern with a wildcard has nothing to match.
    const Case cases[] = {
        {"file of mode 000", "sky", "SKY.PAL", fs::perms::none},
        {"folder of mode 000", "pals\\sky", "PALS", fs::perms::none},
        {"folder that can be entered, not read", "pals\\*", "PALS",
         fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session session;
        // The ordinary user must be able to enter and read the work folder, otherwise each case
        // would end for that reason and not for the mode it is about.
        fs::permissions(dir.path(), fs::perms(0755));
        write_ramp(dir / "SKY.PAL");
        write_ramp(dir / "PALS" / "SKY.PAL");
        // Done after the files are made: below a folder of mode 000 an ordinary user running the
        // tests could no longer create them.
        fs::permissions(dir / c.chmod_path, c.perms);
        const auto before = listing(dir.path());
        auto r = run_unprivileged("huedesk", {c.spec}, dir.path(), session.env("key w\nkey q\n"));
        // Skipping returns from the whole test, not just from this case. That loses nothing here,
        // since each case needs the ordinary user.
        if (!r)
            GTEST_SKIP() << "no way to run as an ordinary user";
        expect_no_signal(*r);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->output, "");
        EXPECT_EQ(r->errors, "");
        EXPECT_EQ(listing(dir.path()), before);
        EXPECT_FALSE(fs::exists(session.screen()));
    }
}

// The write command when its files cannot be written whole: what it could
// not write stays as it was, nothing is said, and the session goes on.
TEST(HuedeskWriteFault, FilesThatCannotBeWrittenStayAsTheyWere) {
    // Short texts that no palette or difference file written by the program would equal, so an
    // untouched file can be told from a rewritten one.
    const std::string old_pal = "old palette", old_dif = "old differences";
    const Bytes sorted = ramp_sorted_by_brightness();
    // What a file should hold after the run: Old, the text put there before it; New, the result of
    // the brightness sort; Loaded, the palette as it was read; Empty, a difference file without
    // lines; Gone, no file at all.
    enum Expect { Old, New, Loaded, Empty, Gone };
    struct Case {
        const char* what;
        How how;
        int blocks;
        // Takes permissions away after the test has opened everything, so it has the last word on
        // the modes.
        std::function<void(const fs::path&)> make;
        std::string script;
        Expect pal, dif;
    };
    const auto nothing = [](const fs::path&) {};
    // Only the file is closed, its folder stays writable. The system would still let such a file
    // be replaced by a rename or removed, so the cases check that the program goes by the file's
    // own mode.
    const auto read_only = [](const char* name) {
        return [name](const fs::path& d) {
            fs::permissions(d / name,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        };
    };
    // One block is 512 bytes, too little for the 768 of a palette. Two are 1024: the palette fits,
    // the difference file of a sorted one does not. In the case where the loop goes on, the first
    // `key w` writes the sorted palette and loses the difference file; `key o` brings the loaded
    // order back, and the second `key w` then writes that palette with an empty difference file,
    // which fits.
    const Case cases[] = {
        {"read-only folder", How::Unprivileged, 0,
         [](const fs::path& d) { fs::permissions(d, fs::perms(0555)); }, "key b\nkey w\nkey q\n",
         Old, Old},
        {"read-only new palette", How::Unprivileged, 0, read_only("NEWPAL.PAL"),
         "key b\nkey w\nkey q\n", Old, Old},
        // A difference file that cannot go would not fit a new palette.
        {"read-only difference file", How::Unprivileged, 0, read_only("NEWPAL.dif"),
         "key b\nkey w\nkey q\n", Old, Old},
        {"read-only difference file, for root too", How::Plain, 0, read_only("NEWPAL.dif"),
         "key b\nkey w\nkey q\n", Old, Old},
        {"limit below the palette", How::Limited, 1, nothing, "key b\nkey w\nkey q\n", Old, Old},
        // No difference file without its palette, however short it would be.
        {"limit below the palette, then an unchanged arrangement", How::Limited, 1, nothing,
         "key b\nkey w\nkey o\nkey w\nkey q\n", Old, Old},
        {"limit below the difference file, the loop goes on", How::Limited, 2, nothing,
         "key b\nkey w\nkey o\nkey w\nkey q\n", Loaded, Empty},
        // The old difference file goes before the new palette lands.
        {"limit below the difference file", How::Limited, 2, nothing, "key b\nkey w\nkey q\n", New,
         Gone},
        {"no limit", How::Plain, 0, nothing, "key b\nkey w\nkey q\n", New, New},
    };
    // Unlike the test above, a missing ordinary user does not end this one: the limited and plain
    // cases still run, and the skip is reported after the loop.
    bool without_user = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session session;
        write_ramp(dir / "SKY.PAL");
        write_text(dir / "NEWPAL.PAL", old_pal);
        write_text(dir / "NEWPAL.dif", old_dif);
        // All of it open to the ordinary user but for what the case takes away.
        fs::permissions(dir.path(), fs::perms::all);
        // Set outright, because the mode of a new file depends on the umask of whoever runs the
        // tests, and another user must be able to write here in the cases that do not forbid it.
        fs::permissions(dir / "NEWPAL.PAL", fs::perms(0666));
        fs::permissions(dir / "NEWPAL.dif", fs::perms(0666));
        c.make(dir.path());
        const auto before = listing(dir.path());
        // A copy for this case, so that the snapshot can be taken out below for a limited run.
        Env env = session.env(c.script);
        if (c.how == How::Limited)
            env.erase("PC_SNAPSHOT"); // a picture would not fit either
        std::optional<RunResult> r;
        if (c.how == How::Unprivileged)
            r = run_unprivileged("huedesk", {"sky"}, dir.path(), env);
        else if (c.how == How::Limited)
            r = run_limited("huedesk", {"sky"}, dir.path(), c.blocks, env);
        else
            r = run_program("huedesk", {"sky"}, dir.path(), env);
        if (!r) {
            without_user = true;
            continue;
        }
        // Matters most for the limited runs: going past a file size limit raises SIGXFSZ, which
        // ends a process unless it ignores or handles it.
        expect_no_signal(*r);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->output, "");
        EXPECT_EQ(r->errors, "");
        // The files to be written exist beforehand, so the names stay the same even after a
        // successful write. A new name is a leftover; the one name that may vanish is the
        // difference file of a Gone case.
        auto after = before;
        if (c.dif == Gone)
            after.erase(std::find(after.begin(), after.end(), "NEWPAL.dif"));
        EXPECT_EQ(listing(dir.path()), after) << "a file was added or left behind";

        // Compared as a whole in each branch, so a palette that is half old and half new, or cut
        // short, fails as well.
        if (c.pal == Old)
            EXPECT_EQ(text_of(dir / "NEWPAL.PAL"), old_pal);
        else if (c.pal == Loaded)
            EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), ramp_palette());
        else
            EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), sorted);
        // There is no file left to read; that it is gone was checked by the listing.
        if (c.dif == Gone)
            continue;
        const std::string dif = text_of(dir / "NEWPAL.dif");
        // For a sorted palette the length is enough. Shade s goes to 63 - s, which is never s
        // again, so all 256 entries move, and a line of two numbers and its line end takes at
        // least 5 bytes: 256 * 5 = 1280, more than 1024.
        if (c.dif == Old)
            EXPECT_EQ(dif, old_dif);
        else if (c.dif == Empty)
            EXPECT_EQ(dif, "");
        else // a reversal in groups of four moves every entry: over 1 KiB of lines
            EXPECT_GT(dif.size(), 1024u);
    }
    // Reached after the other cases have been checked. A failure recorded in the loop still makes
    // the test fail, the skip does not hide it.
    if (without_user)
        GTEST_SKIP() << "the cases of an ordinary user need setpriv";
}

// A folder holds the name of one of the two output files. It cannot be replaced by a file, so this
// shows the order of writing and that the folder is neither removed nor filled.
TEST(HuedeskWriteFault, FolderWhereAFileShouldGo) {
    for (const char* blocked : {"NEWPAL.PAL", "NEWPAL.dif"}) {
        SCOPED_TRACE(blocked);
        TempDir dir;
        Session session;
        write_ramp(dir / "SKY.PAL");
        fs::create_directory(dir / blocked);
        RunResult r = run_program("huedesk", {"sky"}, dir.path(), session.env("key w\nkey q\n"));
        expect_no_signal(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(fs::is_directory(dir / blocked));
        // A temporary file moved onto this name by mistake could have ended up inside the folder,
        // where the listing's names alone would be harder to read.
        EXPECT_TRUE(fs::is_empty(dir / blocked));
        // The palette comes first: a blocked palette stops the difference
        // file too, a blocked difference file leaves the palette written.
        if (std::string(blocked) == "NEWPAL.PAL") {
            // NEWPAL.PAL is the folder here. Without a palette there must be no difference file,
            // as it would describe a palette that was never written.
            EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"NEWPAL.PAL", "SKY.PAL"}));
        } else {
            EXPECT_EQ(listing(dir.path()),
                      (std::vector<std::string>{"NEWPAL.PAL", "NEWPAL.dif", "SKY.PAL"}));
            // The script does not sort, so the palette written is the one that was read.
            EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), ramp_palette());
        }
        EXPECT_TRUE(fs::exists(session.screen())) << "the session did not run to its end";
    }
}

// ---- ggrmap --------------------------------------------------------------------------

const Bytes& sample_ggr() {
    // Made by the first test that asks for it, by running pixpack on the sample picture, and kept
    // for the rest of the process. Later calls return the same bytes, so the reference stays good,
    // and tests that change the picture work on a copy.
    static const Bytes ggr = [] {
        TempDir dir;
        fs::copy_file(source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
        RunResult r = run_program("pixpack", {"SUNSET"}, dir.path());
        // An ASSERT cannot be used here: it returns without a value, and this function has to
        // return bytes.
        EXPECT_EQ(r.status, 0) << r.output;
        return read_file(dir / "SUNSET.ggr");
    }();
    return ggr;
}

// Bytes that look like nothing in particular, the same on every run.
Bytes junk(size_t size) {
    Bytes bytes(size);
    uint32_t seed = 2024;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Exchanges colours 3 and 17. An exchange is its own inverse, so the expected picture is the same
// whichever of the two numbers on a line is read as the old one.
const char* const kGoodDif = "3 17\r\n17 3\r\n";

// The picture a good run writes: the input decoded, 3 and 17 exchanged.
Bytes mapped_picture(const fs::path& ggr) {
    // Uses the reader the tests are linked with, so a picture cut short is expected to decode in
    // the same way as its mapped copy. The buffer must hold PIC_SIZE bytes, one per pixel.
    Bytes picture(PIC_SIZE);
    EXPECT_EQ(ggr_load(ggr.c_str(), picture.data()), 1);
    // Both colours are decided in one expression from the pixel's old value. Two steps in a row
    // would turn 3 into 17 and then straight back into 3.
    for (auto& pixel : picture)
        pixel = pixel == 3 ? 17 : pixel == 17 ? 3 : pixel;
    return picture;
}

// Starts each case from a good picture and a good difference file, spoils one of them and runs
// ggrmap. A refused input must give its exact message, status 1 and an untouched old output; an
// accepted one must give the mapped picture.
TEST(GgrmapBadInput, EachInputGetsItsMessageAndTheOldOutputStays) {
    const Bytes& good = sample_ggr();
    // The cases below take the first 20 and the first 5000 bytes. This makes sure that the data is
    // there and that 5000 bytes really are a picture cut short.
    ASSERT_GT(good.size(), 20000u);
    // The program is given `X` and names the file with the extension it added, which is why the
    // messages say X.GGR.
    const std::string not_found = "GGR File not found : 'X.GGR'\n";
    const std::string not_ggr = "'X.GGR' is not a GGR file\n";
    const std::string not_two = "X.dif: line 1: not two numbers \"k e\"\n";
    // Each step keeps its own copy of the bytes, so the pictures spoiled below can be made from
    // `good` without touching each other.
    const auto ggr = [&](Bytes bytes) {
        return [bytes](const fs::path& d) { write_file(d / "X.GGR", bytes); };
    };
    const auto dif = [](std::string text) {
        // Goes through std::string and not a C string, so a text with a NUL byte in it reaches the
        // file past that byte.
        return [text](const fs::path& d) { write_text(d / "X.dif", text); };
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // changes the good pair X.GGR, X.dif
        int status;
        std::string errors;
    };
    Bytes wrong_magic = good;
    // Changes one bit near the start and nothing else, so the refusal can come only from the check
    // of the header.
    wrong_magic[5] ^= 0x20;
    Bytes oversized = good;
    // Adds 4 MiB behind a complete picture. The run must succeed with the same pixels, so the
    // extra bytes may be neither stored past the buffer nor taken as an error.
    oversized.resize(good.size() + (4 << 20), 0xC5);
    const Case cases[] = {
        {"picture missing", [](const fs::path& d) { fs::remove(d / "X.GGR"); }, 1, not_found},
        {"picture empty", ggr({}), 1, not_ggr},
        {"picture of one byte", ggr({good[0]}), 1, not_ggr},
        {"picture header cut short", ggr(Bytes(good.begin(), good.begin() + 20)), 1, not_ggr},
        {"picture of the wrong magic", ggr(wrong_magic), 1, not_ggr},
        {"a PCX for a picture", ggr(read_file(source("sample/SUNSET.PCX"))), 1, not_ggr},
        {"picture a folder",
         [](const fs::path& d) {
             fs::remove(d / "X.GGR");
             fs::create_directory(d / "X.GGR");
         },
         1, not_found},
        {"picture a named pipe",
         [](const fs::path& d) {
             fs::remove(d / "X.GGR");
             // Opening a pipe for reading waits for a writer, and there is none. The program has
             // to look at the kind of file before it opens it, or in a way that does not wait, for
             // the run to end at all.
             ASSERT_EQ(mkfifo((d / "X.GGR").c_str(), 0644), 0);
         },
         1, not_found},
        {"picture a device",
         [](const fs::path& d) {
             fs::remove(d / "X.GGR");
             // A read from this device never reaches an end, so it must be refused for what it is,
             // not after reading it. The link keeps the expected name X.GGR.
             fs::create_symlink("/dev/zero", d / "X.GGR");
         },
         1, not_found},
        // Read as the viewer reads them: a short stream leaves colour 0,
        // codes past the last pixel are not stored.
        {"picture data cut short", ggr(Bytes(good.begin(), good.begin() + 5000)), 0, ""},
        {"picture with 4 MiB behind its data", ggr(oversized), 0, ""},

        {"difference file missing", [](const fs::path& d) { fs::remove(d / "X.dif"); }, 1,
         "X.dif: cannot open\n"},
        {"difference file a folder",
         [](const fs::path& d) {
             fs::remove(d / "X.dif");
             fs::create_directory(d / "X.dif");
         },
         1, "X.dif: cannot open\n"},
        {"difference file a named pipe",
         [](const fs::path& d) {
             fs::remove(d / "X.dif");
             ASSERT_EQ(mkfifo((d / "X.dif").c_str(), 0644), 0);
         },
         1, "X.dif: cannot open\n"},
        {"difference file a device",
         [](const fs::path& d) {
             fs::remove(d / "X.dif");
             // As with the picture, the device would deliver bytes without end. The message is
             // that of a file that cannot be opened, not the one for a file that is too large.
             fs::create_symlink("/dev/zero", d / "X.dif");
         },
         1, "X.dif: cannot open\n"},
        {"difference file of binary junk",
         [](const fs::path& d) { write_file(d / "X.dif", junk(3000)); }, 1, not_two},
        {"a NUL byte in a line", dif(std::string("3 17\0\r\n17 3\r\n", 12)), 1, not_two},
        {"difference file of 1 MiB",
         [](const fs::path& d) { write_file(d / "X.dif", junk(1 << 20)); }, 1,
         "X.dif: too large for a difference file\n"},
        {"difference file of 70,000 empty lines", dif(std::string(70000, '\n')), 1,
         "X.dif: too large for a difference file\n"},
        {"CR-only line ends", dif("3 17\r17 3\r"), 1, not_two},
        {"a number above 255", dif("3 256\r\n256 3\r\n"), 1,
         "X.dif: line 1: numbers must be 0 to 255\n"},
        {"a bad number on a later line", dif("3 17\r\n17 3\r\n5 999\r\n"), 1,
         "X.dif: line 3: numbers must be 0 to 255\n"},
        {"a number of four digits", dif("1000 3\r\n"), 1, not_two},
        {"a negative number", dif("-1 3\r\n"), 1, not_two},
        {"a UTF-8 byte order mark", dif("\xef\xbb\xbf" + std::string(kGoodDif)), 1, not_two},
        // Files the reader takes.
        {"LF line ends, no final one", dif("3 17\n17 3"), 0, ""},
        {"blank lines and blanks around the numbers", dif("\r\n 3\t17 \r\n\r\n17  3\r\n"), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The order counts: first the good pair, then the change the case makes, then the old
        // output, and last the listing that the run is measured against.
        write_file(dir / "X.GGR", good);
        write_text(dir / "X.dif", kGoodDif);
        c.make(dir.path());
        write_text(dir / "out.ggr", "old output");
        const auto before = listing(dir.path());
        RunResult r = run_program("ggrmap", {"X", "X.dif", "out"}, dir.path());
        expect_no_signal(r);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.errors, c.errors);
        // Holds for good runs too, since out.ggr exists beforehand and is only replaced. A
        // temporary file left beside it would show here.
        EXPECT_EQ(listing(dir.path()), before);
        if (c.status == 0) {
            EXPECT_EQ(r.output, "Succeed\n");
            Bytes written(PIC_SIZE);
            // The output is decoded and its pixels compared, not its bytes, so the test does not
            // depend on how the picture is packed.
            EXPECT_EQ(ggr_load((dir / "out.ggr").c_str(), written.data()), 1);
            EXPECT_EQ(written, mapped_picture(dir / "X.GGR"));
        } else {
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(text_of(dir / "out.ggr"), "old output");
        }
    }
}

// Standard input as a file: a pipe is no file and is refused; a file
// redirected to it is read.
TEST(GgrmapBadInput, StandardInputAsTheDifferenceFile) {
    TempDir dir;
    write_file(dir / "X.GGR", sample_ggr());
    // The difference file is given as text on standard input, which reaches the program as a pipe.
    // The refusal must come before any output is made.
    RunResult r = run_program("ggrmap", {"X", "/dev/stdin", "out"}, dir.path(), {}, kGoodDif);
    expect_no_signal(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "/dev/stdin: cannot open\n");
    EXPECT_FALSE(fs::exists(dir / "out.ggr"));

    write_text(dir / "X.dif", kGoodDif);
    // The shell opens X.dif as standard input, so the same name /dev/stdin now leads to a regular
    // file and the run must succeed.
    r = run_program("/bin/sh",
                    {"-c", "exec '" + bin("ggrmap").string() + "' X /dev/stdin out < X.dif"},
                    dir.path());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "Succeed\n");
}

// Names with blanks, foreign bytes, '..' and great length, in the arguments for the picture, the
// difference file and the output. The long ones must either work in full or fail with the whole
// name in the message, never be cut to a shorter one.
TEST(GgrmapBadInput, UnusualNames) {
    const std::string p150(150, 'p'), q150(150, 'q'), over_255(300, 'n');
    const std::string nested_dos = nested_folders('\\'), nested_host = nested_folders('/');
    struct Case {
        const char* what;
        // The difference file must lie in the same folder as the picture, because only the
        // picture's parent folders are made.
        std::string picture, dif; // files made, host paths below the folder
        std::vector<std::string> args;
        std::string written; // the file the run writes; empty: none
        std::string errors;
    };
    // The picture and the output are given with or without an extension: `my pic` finds my pic.GGR
    // and `my out` becomes my out.ggr. The difference file is named in full. In the nested case a
    // lower-case x has to find X.GGR and X.dif.
    const Case cases[] = {
        {"spaces",
         "my pic.GGR",
         "my dif.dif",
         {"my pic", "my dif.dif", "my out"},
         "my out.ggr",
         ""},
        {"non-ASCII letters and bytes",
         "s\xc3\xb6nne.ggr",
         "\xff\xfe.dif",
         {"s\xc3\xb6nne", "\xff\xfe.dif", "\xc3\xa9t\xc3\xa9"},
         "\xc3\xa9t\xc3\xa9.ggr",
         ""},
        // The '.' of ".." is no extension: only the last part of a name has one.
        {"'..' in every name",
         "X.GGR",
         "X.dif",
         {"run\\..\\X.GGR", "run/../X.dif", "run\\..\\out"},
         "out.ggr",
         ""},
        {"'..' and no extension", "X.GGR", "X.dif", {"run\\..\\X", "X.dif", "out"}, "out.ggr", ""},
        {"names over 100 characters",
         p150 + ".GGR",
         p150 + ".dif",
         {p150, p150 + ".dif", q150},
         q150 + ".ggr",
         ""},
        {"nested folders over 255 characters",
         nested_host + "X.GGR",
         nested_host + "X.dif",
         {nested_dos + "x", nested_dos + "x.dif", nested_dos + "out"},
         nested_host + "out.ggr",
         ""},
        {"a picture name over 255 characters",
         "X.GGR",
         "X.dif",
         {over_255, "X.dif", "out"},
         "",
         "GGR File not found : '" + over_255 + ".GGR'\n"},
        {"a difference file name over 255 characters",
         "X.GGR",
         "X.dif",
         {"X", over_255, "out"},
         "",
         over_255 + ": cannot open\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories((dir / c.picture).parent_path());
        // Used by the names with `run` and '..' in them: the host follows a path like run/../X.dif
        // only if `run` exists. It is made for each case, before the listing, so it never counts
        // as new.
        fs::create_directory(dir / "run");
        write_file(dir / c.picture, sample_ggr());
        write_text(dir / c.dif, kGoodDif);
        const auto before = listing(dir.path());
        RunResult r = run_program("ggrmap", c.args, dir.path());
        expect_no_signal(r);
        EXPECT_EQ(r.errors, c.errors);
        // No expected file means that the run must be refused: status 1, nothing on standard
        // output and no new name in the folder.
        if (c.written.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(listing(dir.path()), before);
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Succeed\n");
        // Just the one file may be added, under exactly the expected name, so a name that was cut
        // or taken in the wrong folder fails here.
        EXPECT_EQ(listing(dir.path()), plus(before, {c.written}));
        if (fs::exists(dir / c.written)) {
            Bytes written(PIC_SIZE);
            EXPECT_EQ(ggr_load((dir / c.written).c_str(), written.data()), 1);
            EXPECT_EQ(written, mapped_picture(dir / c.picture));
        }
    }
}

TEST(GgrmapBadInput, UnreadableInputs) {
    for (const char* name : {"X.GGR", "X.dif"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // Lets the ordinary user reach the folder and read the other input, so that the single
        // file closed below decides the outcome.
        fs::permissions(dir.path(), fs::perms(0755));
        write_file(dir / "X.GGR", sample_ggr());
        write_text(dir / "X.dif", kGoodDif);
        fs::permissions(dir / name, fs::perms::none);
        auto r = run_unprivileged("ggrmap", {"X", "X.dif", "out"}, dir.path());
        if (!r)
            GTEST_SKIP() << "no way to run as an ordinary user";
        expect_no_signal(*r);
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(r->output, "");
        // A file without read permission gets the same message as one that is missing. Which
        // message it is shows which of the two inputs stopped the run.
        EXPECT_EQ(r->errors, std::string(name) == "X.GGR" ? "GGR File not found : 'X.GGR'\n"
                                                          : "X.dif: cannot open\n");
        // No out.ggr may appear, not even an empty one: the output must not be started before both
        // inputs have been read.
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"X.GGR", "X.dif"}));
    }
}

TEST(GgrmapWriteFault, AnOutputThatCannotBeWrittenLeavesTheOldOne) {
    struct Case {
        const char* what;
        How how;
        int blocks;
        std::function<void(const fs::path&)> make;
        // Without an extension; the messages show the name with .ggr added and otherwise as it was
        // typed, backslash and lower case included.
        std::string out;    // third argument
        std::string errors; // empty: the run succeeds
    };
    const std::string cannot = "cannot write 'out.ggr'\n";
    const auto nothing = [](const fs::path&) {};
    // A limit of 0 lets no byte through. 8 blocks are 4096 bytes, so writing begins and then fails
    // part of the way. In the case of the folder in the way, `pic` has to meet PIC.GGR despite the
    // different case. The last case, without a fault, shows that the setup itself lets a run
    // succeed.
    const Case cases[] = {
        {"read-only folder", How::Unprivileged, 0,
         [](const fs::path& d) { fs::permissions(d, fs::perms(0555)); }, "out", cannot},
        {"read-only old output", How::Unprivileged, 0,
         [](const fs::path& d) {
             // The ordinary user falls under the permissions for others and may read but not
             // write. The folder stays writable, so a rename could still replace the file; the run
             // is expected to respect the file's mode and refuse.
             fs::permissions(d / "out.ggr", fs::perms::owner_read | fs::perms::others_read);
         },
         "out", cannot},
        {"limit of nothing", How::Limited, 0, nothing, "out", cannot},
        {"limit half-way through the picture", How::Limited, 8, nothing, "out", cannot},
        {"a folder that is not there", How::Plain, 0, nothing, "nodir\\out",
         "cannot write 'nodir\\out.ggr'\n"},
        {"a folder in the way", How::Plain, 0,
         [](const fs::path& d) { fs::create_directory(d / "PIC.GGR"); }, "pic",
         "cannot write 'pic.ggr'\n"},
        {"a name over 255 characters", How::Plain, 0, nothing, std::string(300, 'o'),
         "cannot write '" + std::string(300, 'o') + ".ggr'\n"},
        {"no fault", How::Plain, 0, nothing, "out", ""},
    };
    bool without_user = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "X.GGR", sample_ggr());
        write_text(dir / "X.dif", kGoodDif);
        write_text(dir / "out.ggr", "old output");
        // Opened before `make`, which then closes what the case is about. With the modes a new
        // file gets, an ordinary user could fail for a reason other than the one tested.
        fs::permissions(dir.path(), fs::perms::all);
        fs::permissions(dir / "out.ggr", fs::perms(0666));
        c.make(dir.path());
        const auto before = listing(dir.path());
        const std::vector<std::string> args{"X", "X.dif", c.out};
        std::optional<RunResult> r;
        if (c.how == How::Unprivileged)
            r = run_unprivileged("ggrmap", args, dir.path());
        else if (c.how == How::Limited)
            r = run_limited("ggrmap", args, dir.path(), c.blocks);
        else
            r = run_program("ggrmap", args, dir.path());
        // Remembered and reported at the end, so that the limited and plain cases are checked even
        // where no ordinary user is available.
        if (!r) {
            without_user = true;
            continue;
        }
        expect_no_signal(*r);
        EXPECT_EQ(r->errors, c.errors);
        EXPECT_EQ(listing(dir.path()), before) << "a file was added or left behind";
        if (c.errors.empty()) {
            EXPECT_EQ(r->status, 0);
            EXPECT_EQ(r->output, "Succeed\n");
            // Longer than the 10 bytes of the old text, which shows that the file was really
            // replaced.
            EXPECT_GT(read_file(dir / "out.ggr").size(), 30u);
        } else {
            EXPECT_EQ(r->status, 1);
            EXPECT_EQ(r->output, "");
            // Also checked in the cases that write to another name: a failed run must not touch
            // out.ggr either.
            EXPECT_EQ(text_of(dir / "out.ggr"), "old output");
        }
    }
    if (without_user)
        GTEST_SKIP() << "the cases of an ordinary user need setpriv";
}

// ---- The stand-in's settings, script and snapshot --------------------------------------

// A folder with a good palette and picture, for runs that are to stop
// before the program does anything.
void make_inputs(const fs::path& dir) {
    // Inputs under one name for huedesk and lookpic, so that `sky` would work if the run were not
    // stopped and would leave output or files to notice. With SKY.PAL and SKY.PGR both there,
    // huedesk is expected to open SKY.PAL.
    write_ramp(dir / "SKY.PAL");
    write_file(dir / "SKY.GGR", sample_ggr());
    write_file(dir / "SKY.PGR", ramp_palette());
}

// One line, ending in a line feed.
void expect_one_line(const std::string& text) {
    // Must come first, as `back` may not be called on an empty string. It ends this helper only;
    // the calling test goes on.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Together with the check above, one line feed in all means that it is the last character and
    // that nothing breaks the line before it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(StandInBadInput, BadScriptStopsTheProgramBeforeItRuns) {
    struct Case {
        std::string script;
        // Gives the line number and the reason; the test puts the script's name in front, so the
        // whole text is compared.
        std::string message; // after "script session.txt, "
    };
    const std::string xy = " (whole numbers 0 to 4095)";
    const Case cases[] = {
        {"key w\nkey q\nfrob\n", "line 3: unknown command 'frob'"},
        {"# a comment\n\nkey w\r\nclick 5 5 left # a comment\r\nbogus\r\n",
         "line 5: unknown command 'bogus'"},
        {"key w\nkey\n", "line 2: key needs one key: a character or a key name"},
        {"key w x\n", "line 1: key needs one key: a character or a key name"},
        {"key F11\n", "line 1: unknown key 'F11'"},
        {"move 10 4096\n", "line 1: move needs x and y" + xy},
        {"move -1 5\n", "line 1: move needs x and y" + xy},
        {"move 99999999999999999999 5\n", "line 1: move needs x and y" + xy},
        {"drag 1 2 3\n",
         "line 1: drag needs x1 y1 x2 y2" + xy + " and an optional button: left, right or middle"},
        {"click 1 2 sideways\n",
         "line 1: click needs x y" + xy + " and an optional button: left, right or middle"},
        {"press sideways\n", "line 1: press takes one optional button: left, right or middle"},
        {"wait 0\n", "line 1: wait needs a count from 1 to 1000000"},
        {"wait 1000001\n", "line 1: wait needs a count from 1 to 1000000"},
        {"snap\n", "line 1: snap needs one file name"},
        {"type\n", "line 1: type needs some text"},
        {"key w\n\x01\x02junk\n", "line 2: unknown command '\x01\x02junk'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        make_inputs(dir.path());
        // Lies in the work folder this time and is named without a path, which keeps the name in
        // the message the same on each run. It must be there before the listing.
        write_text(dir / "session.txt", c.script);
        const auto before = listing(dir.path());
        RunResult r = run_program("huedesk", {"sky"}, dir.path(), {{"PC_SCRIPT", "session.txt"}});
        expect_no_signal(r);
        // Status 2 stands for a bad setting or script, apart from the 1 that ggrmap gives for bad
        // input of its own.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "script session.txt, " + c.message + "\n");
        // Several scripts begin with a good `key w`. No NEWPAL file may appear, so the script has
        // to be checked to its last line before its first command is carried out.
        EXPECT_EQ(listing(dir.path()), before) << "the program ran";
    }
}

TEST(StandInBadInput, ScriptThatCannotBeRead) {
    TempDir dir;
    make_inputs(dir.path());
    // 16 MiB and more cannot be a session.
    std::string huge;
    // Stops at the first size above 16777216 bytes. Each line is a valid command with the largest
    // count allowed, so nothing but the size can be the reason for the refusal.
    while (huge.size() <= (16u << 20))
        huge += "wait 1000000 # a long wait, and a long comment to go with it\n";
    write_text(dir / "huge.txt", huge);
    // Nobody writes to this pipe, so a program that simply opened it for reading would hang.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* program;
        std::string script;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {"huedesk", "nope.txt", "", "cannot read the script nope.txt\n"},
        {"huedesk", "huge.txt", "", "the script huge.txt is too large (more than 16 MiB)\n"},
        // Only a regular file is a script: a device or a pipe never blocks us.
        {"huedesk", "/dev/zero", "", "cannot read the script /dev/zero\n"},
        {"huedesk", "pipe", "", "cannot read the script pipe\n"},
        {"pixpack", "pipe", "", "cannot read the script pipe\n"},
        // Checked as every program starts, before it prints anything.
        {"lookpic", "nope.txt", "", "cannot read the script nope.txt\n"},
        {"pixpack", "nope.txt", "", "cannot read the script nope.txt\n"},
    };
    const auto before = listing(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = run_program(c.program, {"sky"}, dir.path(), {{"PC_SCRIPT", c.script}});
        expect_no_signal(r);
        EXPECT_EQ(r.status, 2);
        // Empty in each case. For lookpic this matters: a normal run prints its loading message,
        // so an empty output shows that the script was looked at first.
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(listing(dir.path()), before);
    }
}

TEST(StandInBadInput, ScriptThatIsAFolder) {
    TempDir dir;
    make_inputs(dir.path());
    // A folder can be opened for reading on some systems and fails only when it is read; the
    // message must be the one for a missing script either way.
    fs::create_directory(dir / "scripts");
    RunResult r = run_program("huedesk", {"sky"}, dir.path(), {{"PC_SCRIPT", "scripts"}});
    expect_no_signal(r);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, "cannot read the script scripts\n");
}

// Sets one variable wrong at a time and expects the same line from five programs, with status 2
// and nothing else done. The end of the test shows that unusual but valid spellings are taken.
TEST(StandInBadInput, BadSettingStopsTheProgramWithOneLine) {
    struct Case {
        const char* name;
        std::string value;
        const char* expected;
    };
    const char* const display = "auto, window, headless or terminal";
    const char* const scale = "a whole number from 1 to 16, or 0 to fit the desktop";
    const char* const yes_no = "1, yes, 0 or no";
    const char* const code = "a display code 0 to 255 (0x.. for hex), or none";
    const char* const equipment = "an equipment word 0 to 65535 (0x.. for hex)";
    // Values sit just outside the ranges, such as 17, 256 and 65536, or are not whole numbers at
    // all: `0x` without digits, 2.5, a trailing blank. The very long ones must be refused and not
    // wrap round to a small number, and the message must repeat all 5000 digits.
    const Case cases[] = {
        {"PC_DISPLAY", "bogus", display},
        {"PC_DISPLAY", "headless ", display},
        {"PC_TIMING", "fast", "auto, real or virtual"},
        {"PC_SCALE", "17", scale},
        {"PC_SCALE", "-1", scale},
        {"PC_SCALE", "0x", scale},
        {"PC_SCALE", "2.5", scale},
        {"PC_SCALE", "99999999999999999999", scale},
        {"PC_MOUSE", "maybe", yes_no},
        {"PC_CPU", "486", "8086, 80186, 80286 or 80386"},
        {"PC_FPU", "2", yes_no},
        {"PC_DISPLAY_CODE", "256", code},
        {"PC_DISPLAY_CODE", "0x1FF", code},
        {"PC_DISPLAY_CODE", "-2", code},
        {"PC_EGA", "blue", "none, colour or mono (or -1, 0, 1)"},
        {"PC_EQUIPMENT", "65536", equipment},
        {"PC_EQUIPMENT", "0xg", equipment},
        {"PC_EQUIPMENT", std::string(5000, '9'), equipment},
        {"PC_DRIVE_D", "no such folder", "an existing folder"},
    };
    TempDir dir;
    make_inputs(dir.path());
    const auto before = listing(dir.path());
    // Shared by all the cases. If any run with a bad setting showed a screen, its snapshot would
    // still be there for the check after the loop.
    Session session;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << c.value.substr(0, 20));
        // Built afresh for each case, so the one bad value is the only one and decides which
        // message comes.
        Env env = session.env("key w\nkey q\n");
        env[c.name] = c.value;
        const std::string message =
            std::string(c.name) + "='" + c.value + "' is not valid: expected " + c.expected + "\n";
        RunResult r = run_program("huedesk", {"sky"}, dir.path(), env);
        expect_no_signal(r);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, message);
        expect_one_line(r.errors);
        EXPECT_EQ(listing(dir.path()), before) << "the program ran";

        // Programs that only work on files check their settings all the same,
        // before they print anything.
        for (const char* program : {"lookpic", "pixpack", "huegrab", "ggrmap"}) {
            // The same arguments and variables as for huedesk, so the message must match letter
            // for letter. These programs are held to the check even for settings they may have no
            // use for.
            SCOPED_TRACE(program);
            r = run_program(program, {"sky"}, dir.path(), env);
            expect_no_signal(r);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(r.errors, message);
        }
        EXPECT_EQ(listing(dir.path()), before) << "a program ran";
    }
    EXPECT_FALSE(fs::exists(session.screen()));

    // Names are matched without regard to case; an empty value is the default.
    Env env = session.env("key w\nkey q\n");
    // Upper case for a word and for the prefix of a hexadecimal number, and an empty value between
    // them. All three must be accepted together for the session to run and write the palette
    // compared below.
    env["PC_MOUSE"] = "YES";
    env["PC_CPU"] = "";
    env["PC_EQUIPMENT"] = "0X26";
    RunResult r = run_program("huedesk", {"sky"}, dir.path(), env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), ramp_palette());
}

TEST(StandInBadInput, BadSettingIsReportedBeforeAnythingElse) {
    TempDir dir;
    make_inputs(dir.path());
    fs::copy_file(source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
    const std::string display = "PC_DISPLAY='foo' is not valid: expected auto, window, headless "
                                "or terminal\n";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        Env env;
        std::string errors;
    };
    // Each of these runs would do something else if the setting were good: print, convert a
    // picture, show the usage line or, for a pattern that matches nothing, end silently with
    // status 0. The message alone shows that the setting is looked at first.
    const Case cases[] = {
        {"lookpic", {"SUNSET"}, {{"PC_DISPLAY", "foo"}}, display},
        {"pixpack", {"SUNSET"}, {{"PC_DISPLAY", "foo"}}, display},
        {"pixpack", {}, {{"PC_DISPLAY", "foo"}}, display}, // before the usage line too
        {"huedesk",
         {"NOFILE"},
         {{"PC_MOUSE", "maybe"}},
         "PC_MOUSE='maybe' is not valid: expected 1, yes, 0 or no\n"},
    };
    const auto before = listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        RunResult r = run_program(c.program, c.args, dir.path(), c.env);
        expect_no_signal(r);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.errors);
    }
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(StandInBadInput, SettingWithALineBreakStaysOneLine) {
    TempDir dir;
    make_inputs(dir.path());
    RunResult r = run_program("huedesk", {"sky"}, dir.path(), {{"PC_MOUSE", "ma\nybe"}});
    EXPECT_EQ(r.status, 2);
    // The value is quoted in the message, so its line break has to be shown in some other form.
    // The test leaves open which, and only asks for a single line.
    expect_one_line(r.errors);
}

// A picture that cannot be written is a matter for standard error only: the script goes on, the
// palette files are written and the status stays 0.
TEST(StandInBadInput, SnapshotThatCannotBeWrittenIsReportedAndTheWorkIsDone) {
    struct Case {
        const char* what;
        // Empty where the script asks for the picture itself; then there is no second snapshot at
        // the end, and just the one message is expected.
        std::string snapshot; // PC_SNAPSHOT, relative to the folder
        std::string script;
        std::string errors;
    };
    // The messages end in the system's own reason, except for the pipe. Opening a pipe for writing
    // waits for a reader, so it has to be recognised beforehand and gets a reason of the program's
    // own. A `snap` also names its script line.
    const Case cases[] = {
        {"into a folder that is not there", "nodir/shot.png", "key w\nkey q\n",
         "cannot write the snapshot nodir/shot.png: No such file or directory\n"},
        {"onto a folder", "shots", "key w\nkey q\n",
         "cannot write the snapshot shots: Is a directory\n"},
        {"a name over 255 characters", std::string(300, 's') + ".png", "key w\nkey q\n",
         "cannot write the snapshot " + std::string(300, 's') + ".png: File name too long\n"},
        {"a script's snap into a folder that is not there", "", "snap nodir/a.png\nkey w\nkey q\n",
         "script line 1: cannot write the snapshot nodir/a.png: No such file or directory\n"},
        {"onto a named pipe", "pipe", "key w\nkey q\n",
         "cannot write the snapshot pipe: not a regular file\n"},
        {"a script's snap onto a named pipe", "", "snap pipe\nkey w\nkey q\n",
         "script line 1: cannot write the snapshot pipe: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_ramp(dir / "SKY.PAL");
        // The folder and the pipe are made in every case, needed or not, so that one expected
        // listing fits them all.
        fs::create_directory(dir / "shots");
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
        write_text(dir / "session.txt", c.script);
        RunResult r = run_program("huedesk", {"sky"}, dir.path(),
                                  {{"PC_SCRIPT", "session.txt"}, {"PC_SNAPSHOT", c.snapshot}});
        expect_no_signal(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, c.errors);
        // Both NEWPAL files show that `key w` was carried out after the failed picture. The names
        // are in byte order, upper case first, as `listing` returns them.
        EXPECT_EQ(listing(dir.path()),
                  (std::vector<std::string>{"NEWPAL.PAL", "NEWPAL.dif", "SKY.PAL", "pipe",
                                            "session.txt", "shots"}));
        EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), ramp_palette());
    }

    // The viewer, too, ends as it would have.
    TempDir dir;
    write_file(dir / "SKY.GGR", sample_ggr());
    write_file(dir / "SKY.PGR", ramp_palette());
    RunResult r =
        run_program("lookpic", {"sky"}, dir.path(), {{"PC_SNAPSHOT", "nodir/shot.png"}}, " ");
    expect_no_signal(r);
    EXPECT_EQ(r.status, 0);
    // The same text as after a run whose picture could be written; the complaint goes to standard
    // error and does not replace it.
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    EXPECT_EQ(r.errors, "cannot write the snapshot nodir/shot.png: No such file or directory\n");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"SKY.GGR", "SKY.PGR"}));
}

TEST(StandInBadInput, SnapshotPastAFileSizeLimit) {
    TempDir dir;
    write_file(dir / "SKY.GGR", sample_ggr());
    write_file(dir / "SKY.PGR", ramp_palette());
    write_ramp(dir / "SKY.PAL");
    // Takes a picture and quits without `key w`, so the picture is the one file huedesk tries to
    // write under the limit.
    write_text(dir / "session.txt", "snap a.png\nkey q\n");
    struct Case {
        const char* program;
        Env env;
        std::string input;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {"lookpic",
         {{"PC_SNAPSHOT", "shot.png"}},
         " ",
         "loading !!!\nSucceed\n",
         "cannot write the snapshot shot.png: File too large\n"},
        {"huedesk",
         {{"PC_SCRIPT", "session.txt"}},
         "",
         "",
         "script line 1: cannot write the snapshot a.png: File too large\n"},
    };
    const auto before = listing(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // One block is 512 bytes, less than the picture needs, so writing fails part of the way
        // and not when the file is opened.
        RunResult r = run_limited(c.program, {"sky"}, dir.path(), 1, c.env, c.input);
        // At the limit the system sends SIGXFSZ, which ends a process by default. For the message
        // to appear, the program must outlive it and see the failed write as an error.
        expect_no_signal(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        // One line, with the system's reason.
        EXPECT_EQ(r.errors, c.errors);
        // The part written before the limit was reached must be gone too, under the snapshot's
        // name as well as under a temporary one.
        EXPECT_EQ(listing(dir.path()), before) << "a file was added or left behind";
    }
}

// Names up to the longest a folder takes: the temporary beside a snapshot
// is short whatever the snapshot is called.
TEST(StandInBadInput, SnapshotWithTheLongestNames) {
    // 255 is the longest name the usual file systems take. At 250, a temporary name made by adding
    // six or more characters would already be too long, though the snapshot's own name still fits.
    for (size_t length : {250u, 255u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        write_file(dir / "SKY.GGR", sample_ggr());
        write_file(dir / "SKY.PGR", ramp_palette());
        write_ramp(dir / "SKY.PAL");
        // The four characters of `.png` are part of the length: 251 letters and the ending make
        // 255. The two names differ in their letter, so the picture of each program can be told
        // apart in the listing.
        const std::string shot = std::string(length - 4, 's') + ".png";
        const std::string snap = std::string(length - 4, 'n') + ".png";
        write_text(dir / "session.txt", "snap " + snap + "\nkey q\n");
        RunResult r = run_program("lookpic", {"sky"}, dir.path(), {{"PC_SNAPSHOT", shot}}, " ");
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
        r = run_program("huedesk", {"sky"}, dir.path(), {{"PC_SCRIPT", "session.txt"}});
        EXPECT_EQ(r.errors, "");
        // Both pictures are there under their full names, with the four inputs and nothing else,
        // so neither name was cut and no temporary file stayed behind.
        EXPECT_EQ(listing(dir.path()),
                  plus({"SKY.GGR", "SKY.PAL", "SKY.PGR", "session.txt"}, {snap, shot}));
    }
}

} // namespace
