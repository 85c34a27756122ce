// DOS files of the stand-in: name lookup without regard to case, writes that
// replace their target only when complete, text mode, the directory search
// and path splitting.
#include "dos/dos_files.h"
#include "pc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kit_test;

namespace {

// Reads the host file without going through dos_fopen, so that what the DOS calls wrote is checked
// independently of their own name lookup.
std::string slurp(const fs::path& file) {
    auto bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

std::string read_via_dos(const std::string& name) {
    FILE* f = dos_fopen(name.c_str(), "rb");
    if (!f)
        return "<none>";
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

bool write_via_dos(const std::string& name, const char* mode, const std::string& text) {
    FILE* f = dos_fopen(name.c_str(), mode);
    if (!f)
        return false;
    // A short write is remembered, not returned at once, because the file must still be closed. In
    // the return, fclose stands before ok so that it runs in either case, and a failure reported
    // only on close also counts.
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

TEST(DosOpen, NamesComparedWithoutRegardToCase) {
    TempDir dir;
    fs::create_directories(dir / "Pics" / "Old");
    write_text(dir / "SUNSET.ggr", "picture");
    write_text(dir / "Pics" / "Old" / "Sky.Pgr", "palette");
    write_text(dir / "a.txt", "lower");
    // This name differs from the one above only in case, so the test needs a host file system that
    // tells the two apart.
    write_text(dir / "A.TXT", "upper");
    const std::string d = dir.path().string();
    // The 300-character name is longer than common file systems allow and must simply count as not
    // found. The empty name must do the same.
    const std::pair<std::string, std::string> cases[] = {
        {d + "/SUNSET.ggr", "picture"},
        {d + "/SUNSET.GGR", "picture"},
        {d + "/sunset.ggr", "picture"},
        {d + "\\SUNSET.GGR", "picture"},
        {d + "/PICS\\OLD\\SKY.PGR", "palette"},
        {d + "/pics/old/../OLD/sky.pgr", "palette"},
        {d + "/a.txt", "lower"}, // an exact spelling wins
        {d + "/A.TXT", "upper"},
        {d + "/a.TXT", "upper"}, // otherwise the first in directory order
        {d + "/SUNSET.GG", "<none>"},
        {d + "/NOPE/SUNSET.GGR", "<none>"},
        {d + "/Pics", "<none>"}, // a directory is no file
        {d + "/" + std::string(300, 'X'), "<none>"},
        {"", "<none>"},
    };
    for (const auto& [name, content] : cases)
        EXPECT_EQ(read_via_dos(name), content) << name;

    // Relative names work from the current folder.
    fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back below, before TempDir
    // goes out of scope and before other tests run.
    fs::current_path(dir.path());
    EXPECT_EQ(read_via_dos("pics\\old\\SKY.PGR"), "palette");
    fs::current_path(old);
}

// Other spellings are found by asking for each of them when that is cheaper
// than reading the folder (a name of two letters, always) and by reading it
// otherwise (more than twenty letters, always): both choose alike.
TEST(DosOpen, OtherSpellingsFoundAlikeByBothWays) {
    const std::string few = "x.y";
    const std::string many = "abcdefghij.klmnopqrstu";
    // The name with its characters at `upper` in upper case.
    auto spell = [](std::string name, std::initializer_list<size_t> upper) {
        for (size_t at : upper)
            name[at] = static_cast<char>(name[at] - 'a' + 'A');
        return name;
    };
    for (const std::string& base : {few, many}) {
        SCOPED_TRACE(base);
        TempDir dir;
        fs::create_directories(dir / spell(base, {0}));
        write_text(dir / spell(base, {0}) / spell(base, {2}), "in a folder");
        write_text(dir / spell(base, {2}), "later in order");
        write_text(dir / spell(base, {0, 2}), "first in order");
        write_text(dir / ("\xc3\xa9" + base), "accented");
        const std::string d = dir.path().string() + "/";
        const std::pair<std::string, std::string> cases[] = {
            {d + base, "first in order"},
            {d + spell(base, {2}), "later in order"}, // an exact spelling wins
            {d + spell(base, {0}) + "/" + base, "in a folder"},
            {d + base + "/" + base, "<none>"},
            {d + "\xc3\xa9" + spell(base, {0}), "accented"},
            {d + "\xc3\x89" + base, "<none>"}, // only ASCII letters have cases
            {d + base + "z", "<none>"},
        };
        for (const auto& [name, content] : cases)
            EXPECT_EQ(read_via_dos(name), content) << name;

        // A new name that another spelling holds writes that file.
        EXPECT_TRUE(write_via_dos(d + "\xc3\xa9" + spell(base, {0, 2}), "wb", "again"));
        EXPECT_EQ(slurp(dir / ("\xc3\xa9" + base)), "again");
        EXPECT_TRUE(write_via_dos(d + "new" + base, "wb", "new"));
        EXPECT_EQ(slurp(dir / ("new" + base)), "new");
    }
}

// Drive D: mapped to a folder, C: the current folder unless mapped too.
TEST(DosOpen, DriveLetters) {
    TempDir dir;
    fs::create_directories(dir / "dd" / "Pals");
    fs::create_directories(dir / "cc");
    fs::create_directories(dir / "cwd");
    write_text(dir / "dd" / "Pals" / "GAME.PAL", "game");
    write_text(dir / "dd" / "ROOT.PAL", "root");
    write_text(dir / "cwd" / "HERE.TXT", "here");
    write_text(dir / "cwd" / "c:there.txt", "a host name with a colon");
    write_text(dir / "cc" / "HERE.TXT", "mapped C");
    std::array<std::string, 26> drives;
    drives['D' - 'A'] = (dir / "dd").string();
    pc::set_dos_drives(drives);
    fs::path old = fs::current_path();
    fs::current_path(dir / "cwd");

    const std::pair<std::string, std::string> cases[] = {
        {"D:\\PALS\\GAME.PAL", "game"},
        {"d:/pals/game.pal", "game"},
        {"D:ROOT.PAL", "root"}, // the current directory of a drive is its root
        {"D:\\ROOT.PAL", "root"},
        {"D:\\PALS\\..\\ROOT.PAL", "root"},
        {"D:..\\..\\..\\ROOT.PAL", "root"}, // never above the drive's root
        {"D:\\PALS\\..\\..\\PALS\\GAME.PAL", "game"},
        {"D:\\NOPE.PAL", "<none>"},
        {"D:\\PALS", "<none>"},
        {"E:ROOT.PAL", "<none>"}, // not mapped
        {"C:HERE.TXT", "here"},
        {"c:\\here.txt", "here"},
        {"C:..\\cwd\\HERE.TXT", "<none>"},
        {"C:there.txt", "<none>"},
        {"HERE.TXT", "here"}, // no drive: as before
        {"../dd/ROOT.PAL", "root"},
        {"../cwd/HERE.TXT", "here"}, // a host path, '..' and all
        // '\' leads to the root of the current drive, and '..' written the
        // DOS way never climbs above it.
        {"\\HERE.TXT", "here"},
        {"\\..\\HERE.TXT", "here"},
        {"..\\HERE.TXT", "here"},
        {"..\\cwd\\HERE.TXT", "<none>"},
        {"..\\..\\dd/ROOT.PAL", "<none>"},
        {"\\..\\dd\\ROOT.PAL", "<none>"},
    };
    for (const auto& [name, content] : cases)
        EXPECT_EQ(read_via_dos(name), content) << name;

    EXPECT_TRUE(write_via_dos("D:\\PALS\\NEW.PAL", "wb", "new"));
    EXPECT_EQ(slurp(dir / "dd" / "Pals" / "NEW.PAL"), "new");
    EXPECT_FALSE(write_via_dos("E:\\NEW.PAL", "wb", "new"));
    // Never into the host's root or the folder above.
    EXPECT_TRUE(write_via_dos("\\ROOTED.PGR", "wb", "rooted"));
    EXPECT_EQ(slurp(dir / "cwd" / "ROOTED.PGR"), "rooted");
    EXPECT_TRUE(write_via_dos("..\\UP.PGR", "wb", "up"));
    EXPECT_EQ(slurp(dir / "cwd" / "UP.PGR"), "up");
    EXPECT_FALSE(fs::exists(dir / "UP.PGR"));

    const std::pair<std::string, std::string> searches[] = {
        {"D:\\PALS\\G*.PAL", "GAME.PAL"},
        {"D:\\PALS\\*.*", "GAME.PAL"},
        {"D:*.PAL", "ROOT.PAL"},
        {"d:..\\*.PAL", "ROOT.PAL"},
        {"E:*.*", ""},
        {"C:*.TXT", "HERE.TXT"},
        {"*.txt", "HERE.TXT"},
        {"\\*.TXT", "HERE.TXT"},
        {"..\\*.TXT", "HERE.TXT"},
        {"\\..\\dd\\*.PAL", ""},
    };
    for (const auto& [spec, expected] : searches) {
        ffblk ffb{};
        int result = findfirst(spec.c_str(), &ffb, 0);
        if (expected.empty()) {
            EXPECT_EQ(result, -1) << spec << " found " << ffb.ff_name;
        } else {
            ASSERT_EQ(result, 0) << spec;
            EXPECT_STREQ(ffb.ff_name, expected.c_str()) << spec;
        }
    }

    // PC_DRIVE_C puts the current drive elsewhere.
    drives['C' - 'A'] = (dir / "cc").string();
    pc::set_dos_drives(drives);
    EXPECT_EQ(read_via_dos("C:HERE.TXT"), "mapped C");
    EXPECT_EQ(read_via_dos("\\HERE.TXT"), "mapped C");
    EXPECT_EQ(read_via_dos("\\..\\HERE.TXT"), "mapped C");
    EXPECT_EQ(read_via_dos("HERE.TXT"), "here");
    EXPECT_EQ(read_via_dos(".\\HERE.TXT"), "here"); // relative: the current folder

    pc::set_dos_drives({});
    fs::current_path(old);
}

// Links inside a drive's folder are the user's own and are followed out of
// it, as a mount of the folder follows them; ".." is not.
TEST(DosOpen, LinksInADriveLeadOutOfIt) {
    TempDir dir;
    fs::create_directories(dir / "dd");
    fs::create_directories(dir / "outside" / "Real");
    write_text(dir / "outside" / "Real" / "SKY.PGR", "outside");
    write_text(dir / "outside" / "FILE.PGR", "old");
    fs::create_directory_symlink(dir / "outside", dir / "dd" / "LINK");
    fs::create_symlink(dir / "outside" / "FILE.PGR", dir / "dd" / "FILE.PGR");
    std::array<std::string, 26> drives;
    drives['D' - 'A'] = (dir / "dd").string();
    pc::set_dos_drives(drives);

    EXPECT_EQ(read_via_dos("D:\\LINK\\REAL\\SKY.PGR"), "outside");
    EXPECT_EQ(read_via_dos("D:\\LINK\\..\\..\\FILE.PGR"), "old"); // '..' stops at D:'s root
    EXPECT_TRUE(write_via_dos("D:\\FILE.PGR", "wb", "written through"));
    EXPECT_TRUE(fs::is_symlink(dir / "dd" / "FILE.PGR"));
    EXPECT_EQ(slurp(dir / "outside" / "FILE.PGR"), "written through");
    ffblk ffb{};
    ASSERT_EQ(findfirst("D:\\LINK\\REAL\\*.PGR", &ffb, 0), 0);
    EXPECT_STREQ(ffb.ff_name, "SKY.PGR");
    pc::set_dos_drives({});
}

// A commit makes what was written durable; the target is replaced only as
// the file closes, and writing goes on after it.
TEST(DosOpen, CommitMakesTheBytesSafeNotVisible) {
    TempDir dir;
    write_text(dir / "F.PAL", "old");
    const std::string name = (dir / "F.PAL").string();
    FILE* f = dos_fopen(name.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    EXPECT_EQ(dos_commit(f), 0);
    EXPECT_EQ(slurp(dir / "F.PAL"), "old");
    std::fputs("and more", f);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(slurp(dir / "F.PAL"), "new\r\nand more");

    f = dos_fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_commit(f), 0);
    std::fclose(f);
    errno = 0;
    EXPECT_EQ(dos_commit(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(DosOpen, ModesOutsideTheSetAreRefused) {
    TempDir dir;
    write_text(dir / "F", "x");
    // Some of these are valid for the host's fopen, and "w+" would empty the file there. The check
    // after the loop shows that a refused mode leaves the contents alone.
    for (const char* mode : {"a", "r+", "w+", "rw", "", "x"})
        EXPECT_EQ(dos_fopen((dir / "F").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(slurp(dir / "F"), "x");
}

TEST(DosWrite, ReplacesTheTargetOnlyOnClose) {
    TempDir dir;
    write_text(dir / "OUT.ggr", "old contents");
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so the later check
    // can tell kept permissions from default ones.
    fs::permissions(dir / "OUT.ggr", fs::perms(0640));

    // Another spelling of an existing name writes that file, not a second one.
    FILE* f = dos_fopen((dir / "out.GGR").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite("new", 1, 3, f), 3u);
    // Pushes the three bytes out of the stdio buffer. Without it, the old contents could still be
    // there merely because nothing had been written yet.
    fflush(f);
    EXPECT_EQ(slurp(dir / "OUT.ggr"), "old contents");
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(slurp(dir / "OUT.ggr"), "new");
    // A single entry proves two things: no second file was made under the other spelling, and no
    // temporary file was left behind.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"OUT.ggr"});
    EXPECT_EQ(fs::status(dir / "OUT.ggr").permissions() & fs::perms::all, fs::perms(0640));

    // A new file keeps the spelling it was given.
    EXPECT_TRUE(write_via_dos((dir / "New.Pgr").string(), "w", "abc"));
    EXPECT_EQ(slurp(dir / "New.Pgr"), "abc");
}

// A file written again with the bytes it holds stays where it is with the
// time of the write; any other bytes replace it as a new file.
TEST(DosWrite, TheSameBytesAgainKeepTheFileWithANewTime) {
    TempDir dir;
    const std::string big(300 * 1024, 'x');
    const std::string huge(1200 * 1024, 'y'); // more than is held before writing
    struct Case {
        const char* name;
        const char* mode;
        std::string old_bytes, new_bytes; // as written, before any CR LF
        bool kept;
    };
    const Case cases[] = {
        {"SAME.GGR", "wb", "picture", "picture", true},
        {"TEXT.DIF", "wt", "1 2\r\n", "1 2\n", true},
        {"BIG.GGR", "wb", big, big, true},
        {"OTHER.GGR", "wb", "picture", "picturE", false},
        {"LONGER.GGR", "wb", "picture", "pictures", false},
        {"EMPTY.GGR", "wb", "picture", "", false},
        {"HUGE.GGR", "wb", huge, huge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        write_text(file, c.old_bytes);
        fs::permissions(file, fs::perms(0640));
        struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_time, 0), 0);
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        EXPECT_TRUE(write_via_dos(file.string(), c.mode, c.new_bytes));
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
        EXPECT_GT(after.st_mtime, before.st_mtime);
        EXPECT_EQ(after.st_mode & 0777, 0640u);
        std::string expected = c.new_bytes;
        if (std::string(c.mode) == "wt")
            expected = c.old_bytes;
        EXPECT_EQ(slurp(file), expected);
    }
    // Seeking or committing part-way writes through the temporary as ever.
    write_text(dir / "SEEK.GGR", "abcdef");
    FILE* f = dos_fopen((dir / "SEEK.GGR").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    EXPECT_EQ(dos_commit(f), 0);
    EXPECT_EQ(slurp(dir / "SEEK.GGR"), "abcdef") << "the target is replaced only on closing";
    EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);
    fputs("x", f);
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(slurp(dir / "SEEK.GGR"), "xbc");
    std::vector<std::string> names = folder_entries(dir.path());
    EXPECT_EQ(names.size(), std::size(cases) + 1) << "no temporary is left";
}

TEST(DosWrite, TextModeWritesCrLf) {
    TempDir dir;
    FILE* f = dos_fopen((dir / "NEWPAL.dif").c_str(), "wt");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%d %d\n", 3, 17);
    fprintf(f, "%d %d\n", 17, 3);
    fputs("\n", f);
    EXPECT_EQ(fclose(f), 0);
    // Each line feed becomes CR LF, including the one written alone by fputs, which makes the
    // empty last line.
    EXPECT_EQ(slurp(dir / "NEWPAL.dif"), "3 17\r\n17 3\r\n\r\n");

    // Large writes go through the translation whole.
    std::string lines;
    // The numbers take 88,890 digits and 20,000 line feeds, so one fwrite passes 108,890 bytes and
    // the file must hold 128,890. write_via_dos also requires fwrite to report the untranslated
    // count, not the larger one.
    for (int i = 0; i < 20000; ++i)
        lines += std::to_string(i) + "\n";
    ASSERT_TRUE(write_via_dos((dir / "BIG.TXT").string(), "wt", lines));
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(slurp(dir / "BIG.TXT"), expected);

    // In binary mode the same line feeds must pass through unchanged.
    ASSERT_TRUE(write_via_dos((dir / "BIN").string(), "wb", "a\nb\n"));
    EXPECT_EQ(slurp(dir / "BIN"), "a\nb\n");
}

// In a child under a file-size limit, as a full disk would stop it.
TEST(DosWrite, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    write_text(dir / "KEEP.GGR", "the old picture");
    // The limit is set in a child because it applies to a whole process, and a lowered hard limit
    // cannot normally be raised again. It would hamper every later test.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{4096, 4096};
        // Going past this limit raises SIGXFSZ, which by default kills the process. The child can
        // only reach its exit code if that signal does not end it, which the parent checks with
        // WIFEXITED.
        setrlimit(RLIMIT_FSIZE, &limit);
        FILE* f = dos_fopen((dir / "KEEP.GGR").c_str(), "wb");
        if (!f)
            _exit(10);
        // 100,000 bytes against a limit of 4,096, so the write cannot complete.
        std::string big(100000, 'x');
        // The result is not checked here, because the test is about fclose: it must return EOF
        // even when the error happened earlier.
        fwrite(big.data(), 1, big.size(), f);
        // _exit skips destructors and the test framework's own shutdown. A normal return would let
        // the child's copy of TempDir remove the folder that the parent is about to inspect.
        _exit(fclose(f) == EOF ? 0 : 11); // the failure must be reported
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The target must be whole, and the partial output must be gone from the folder as well.
    EXPECT_EQ(slurp(dir / "KEEP.GGR"), "the old picture");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"KEEP.GGR"});
}

// All three must fail at open, before the program has written anything: a folder already has the
// name, the parent folder is missing, or the name is too long. The listing at the end shows that
// no attempt left a file behind.
TEST(DosWrite, TargetsThatCannotBeWritten) {
    TempDir dir;
    fs::create_directory(dir / "OUT.GGR");
    EXPECT_EQ(dos_fopen((dir / "out.ggr").c_str(), "wb"), nullptr);
    EXPECT_TRUE(fs::is_directory(dir / "OUT.GGR"));
    EXPECT_EQ(dos_fopen((dir / "NODIR" / "X.GGR").c_str(), "wb"), nullptr);
    EXPECT_EQ(dos_fopen((dir / std::string(300, 'N')).c_str(), "wb"), nullptr);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"OUT.GGR"});
}

// ---- Directory search -------------------------------------------------------------

TEST(FindFirst, Patterns) {
    // Each file holds its own name as contents, but the checks use only the name and size that
    // findfirst reports.
    TempDir dir;
    for (const char* name : {"GAME.PAL", "Demo.pal", "sky.pgr", "zeta.PAL", "readme", "a.b.c",
                             "x.pa", ".hidden.pal", "LongName_Palette.pal", "my sky.pal",
                             // host names DOS would read as a path: never found
                             "a\\b.pal", "C:sky.pal"})
        write_text(dir / name, name);
    fs::create_directory(dir / "AAA.PAL"); // directories never match
    fs::create_directories(dir / "Sub");
    write_text(dir / "Sub" / "inner.txt", "12345");

    // Where several names match, the first without regard to case is expected: "*.*" gives a.b.c
    // before Demo.pal, although a capital D sorts before a small a by byte value. The extension
    // starts at the last dot, so "a.b.*" finds a.b.c. "GA?.*" fails because GAME has a fourth
    // letter that nothing in the pattern covers.
    const std::pair<std::string, std::string> cases[] = {
        {"*.PAL", "Demo.pal"},
        {"*.*", "a.b.c"},
        {"G*.*", "GAME.PAL"},
        {"G*X.PAL", "GAME.PAL"}, // what follows a * counts for nothing
        {"GAM?.*", "GAME.PAL"},
        {"GAME?.PAL", "GAME.PAL"}, // ? also matches the end of the name
        {"GA?.*", ""},
        {"G*", ""}, // no extension: only names without one
        {"readme", "readme"},
        {"readme.*", "readme"},
        {"*.", "readme"},
        {"*.pa", "x.pa"},
        {"*.pa?", "Demo.pal"},
        {"SKY.PGR", "sky.pgr"},
        {"*.hidden", ""},
        {".hidden.pal", ""},
        {"longname_palette.PAL", "LongName_Palette.pal"},
        {"LONG*.PAL", "LongName_Palette.pal"},
        {"my sky.*", "my sky.pal"},
        {"a.b.*", "a.b.c"},
        {"AAA.PAL", ""},
        {"sub\\*.*", "inner.txt"},
        {"SUB/INNER.TXT", "inner.txt"},
        {"nodir\\*.*", ""},
        {"", ""},
    };
    for (const auto& [pattern, expected] : cases) {
        ffblk ffb{};
        // The empty pattern leaves just the folder and a slash, which must find nothing.
        std::string spec = dir.path().string() + "/" + pattern;
        int result = findfirst(spec.c_str(), &ffb, 0);
        // An empty expected name stands for a search that fails with -1.
        if (expected.empty()) {
            EXPECT_EQ(result, -1) << pattern << " found " << ffb.ff_name;
        } else {
            ASSERT_EQ(result, 0) << pattern;
            EXPECT_STREQ(ffb.ff_name, expected.c_str()) << pattern;
        }
    }

    ffblk ffb{};
    // The folder part is matched without regard to case too, and the size is that of inner.txt,
    // which holds "12345".
    ASSERT_EQ(findfirst((dir.path().string() + "\\SUB\\*.TXT").c_str(), &ffb, 0), 0);
    EXPECT_EQ(ffb.ff_fsize, 5u);

    fs::path old = fs::current_path();
    // A pattern without a folder searches the current one, which is restored straight afterwards.
    fs::current_path(dir.path());
    EXPECT_EQ(findfirst("*.pgr", &ffb, 0), 0);
    EXPECT_STREQ(ffb.ff_name, "sky.pgr");
    fs::current_path(old);
}

// ---- Deleting and locking --------------------------------------------------------------

TEST(DosRemove, FilesOnly) {
    TempDir dir;
    write_text(dir / "GONE.DIF", "x");
    write_text(dir / "LOCKED.DIF", "x");
    // On the host, deleting depends on the folder's permissions, not the file's, so a plain unlink
    // would succeed here. The refusal with EACCES has to come from dos_remove itself.
    fs::permissions(dir / "LOCKED.DIF", fs::perms(0444));
    fs::create_directory(dir / "FOLDER.DIF");
    ASSERT_EQ(mkfifo((dir / "PIPE.DIF").c_str(), 0644), 0);
    write_text(dir / "real", "x");
    fs::create_symlink("real", dir / "LINK.DIF");
    const std::string d = dir.path().string() + "/";
    // The order matters: the first case deletes GONE.DIF, so the second must report it as missing.
    // Folders and pipes count as not there, hence ENOENT. The empty name leads to the folder
    // itself.
    const std::pair<std::string, int> cases[] = {
        {"gone.dif", 0},        {"GONE.DIF", ENOENT},     {"NOPE.DIF", ENOENT},
        {"locked.dif", EACCES}, {"folder.dif", ENOENT},   {"pipe.dif", ENOENT},
        {"link.dif", 0},        {"nodir\\x.dif", ENOENT}, {"", ENOENT},
    };
    for (const auto& [name, error] : cases) {
        // Cleared each time so that a value left by the previous case cannot pass for this one.
        errno = 0;
        EXPECT_EQ(dos_remove((d + name).c_str()), error ? -1 : 0) << name;
        if (error) {
            EXPECT_EQ(errno, error) << name;
        }
    }
    // The link's file is gone, the link stays; the rest is untouched.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"FOLDER.DIF", "LINK.DIF", "LOCKED.DIF", "PIPE.DIF"}));
    // The link now points to nothing, so it is tested as a link and not by whether its target
    // exists.
    EXPECT_TRUE(fs::is_symlink(dir / "LINK.DIF"));

    ffblk ffb{};
    ASSERT_EQ(findfirst((d + "locked.*").c_str(), &ffb, 0), 0);
    // LOCKED.DIF survived the removal above and still has mode 0444, which shows up as the
    // read-only attribute. The writable OPEN.DIF below must have no attribute bits at all.
    EXPECT_EQ(ffb.ff_attrib, FA_RDONLY);
    write_text(dir / "OPEN.DIF", "x");
    ASSERT_EQ(findfirst((d + "open.*").c_str(), &ffb, 0), 0);
    EXPECT_EQ(ffb.ff_attrib, 0);
}

// A child that takes the lock on `name`, says so through a pipe, holds it
// for `hold_ms` and ends; the lock is not inherited, as the child takes it.
pid_t holder(const std::string& name, int hold_ms) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // The answer is sent only after dos_lock has returned, so the parent never starts its own
        // attempt before the lock is held.
        char ok = dos_lock(name.c_str()) == 0 ? 'y' : 'n';
        (void)write(ready[1], &ok, 1);
        if (hold_ms < 0)
            kill(getpid(), SIGKILL);
        usleep(static_cast<useconds_t>(hold_ms) * 1000);
        _exit(dos_unlock(name.c_str()) == 0 ? 0 : 1);
    }
    // The parent must close its copy of the writing end. Otherwise, if the child died without
    // answering, read would wait for ever; as it is, read sees the end of the pipe and ok stays
    // 'n'.
    close(ready[1]);
    char ok = 'n';
    (void)read(ready[0], &ok, 1);
    close(ready[0]);
    if (ok != 'y') {
        // Collects the failed child so that it does not linger as a zombie.
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Waits for the child to end, then folds both outcomes into one number: the exit code, or 128 plus
// the signal, so SIGKILL (9) gives 137.
int status_of(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DosLock, OneHolderAtATime) {
    TempDir dir;
    const std::string name = (dir / "NEWPAL.dif").string();
    const std::string other_spelling = (dir / "newpal.DIF").string();

    // Held elsewhere all the time: about a second of waiting, then a failure.
    pid_t child = holder(name, 2500);
    ASSERT_GT(child, 0);
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    // The parent asks under another spelling. Both must stand for the same lock, or this call
    // would succeed at once.
    EXPECT_EQ(dos_lock(other_spelling.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that dos_lock really waits before giving up, and the upper one that it
    // gives up while the child still holds the lock.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 2.4);
    // This waits for the child to unlock and end, so the folder can be checked for a leftover lock
    // file only after it.
    EXPECT_EQ(status_of(child), 0);
    EXPECT_TRUE(folder_entries(dir.path()).empty()) << "the lock file stays";

    // Held for a moment: the wait ends when it is let go.
    child = holder(name, 200);
    ASSERT_GT(child, 0);
    EXPECT_EQ(dos_lock(other_spelling.c_str()), 0);
    // The lock does not nest: a second attempt by the same process fails even though it is the
    // holder.
    EXPECT_EQ(dos_lock(name.c_str()), -1) << "held already";
    EXPECT_EQ(dos_unlock(name.c_str()), 0);
    EXPECT_EQ(dos_unlock(name.c_str()), -1) << "not held";
    EXPECT_EQ(status_of(child), 0);
    EXPECT_TRUE(folder_entries(dir.path()).empty());

    // One killed while holding it leaves its lock file, which is taken over.
    child = holder(name, -1);
    ASSERT_GT(child, 0);
    // Waiting here makes sure that the holder is dead and collected before the lock is tried
    // again.
    EXPECT_EQ(status_of(child), 128 + SIGKILL);
    // The one entry is the lock file the killed child left. It proves that the next dos_lock meets
    // a stale lock and not an empty folder.
    ASSERT_EQ(folder_entries(dir.path()).size(), 1u);
    EXPECT_EQ(dos_lock(name.c_str()), 0);
    EXPECT_EQ(dos_unlock(name.c_str()), 0);
    EXPECT_TRUE(folder_entries(dir.path()).empty());

    // A name in a folder that is not there cannot be locked.
    EXPECT_EQ(dos_lock((dir / "nodir" / "X").c_str()), -1);
}

// Many programs taking turns: never two inside at once.
TEST(DosLock, ExcludesOtherPrograms) {
    TempDir dir;
    const std::string name = (dir / "NEWPAL.dif").string();
    const fs::path inside = dir / "inside";
    std::vector<pid_t> children;
    // Four children with 25 rounds each make up to 100 turns at the same lock.
    for (int c = 0; c < 4; ++c) {
        pid_t child = fork();
        if (child == 0) {
            int bad = 0;
            for (int round = 0; round < 25; ++round) {
                if (dos_lock(name.c_str()) != 0)
                    continue; // waited too long: allowed, not counted
                // Only the holder may find the marker missing and make it.
                int fd = open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
                // O_EXCL makes open fail if the marker exists, which would mean that another child
                // is between its open and unlink.
                if (fd < 0)
                    ++bad;
                else
                    close(fd);
                // Keeps the marker in place for a moment, so that an overlap between two holders
                // has a real chance of showing.
                usleep(200);
                // The marker must go before the lock is released. The other way round, the next
                // holder could find it and count an error that is not one.
                unlink(inside.c_str());
                dos_unlock(name.c_str());
            }
            // At most 25, so the count fits in the eight bits of an exit status.
            _exit(bad);
        }
        children.push_back(child);
    }
    // All children must have ended before the folder is checked, since a running one may still
    // have its lock file or marker there.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "two holders at once";
    }
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// The lock file of `name`: the one hidden lock file in its folder.
fs::path lock_file_in(const fs::path& dir) {
    for (const auto& entry : folder_entries(dir))
        if (entry.rfind(".pc-lock-", 0) == 0)
            return dir / entry;
    return {};
}

// A pid that was running a moment ago and is no more.
pid_t ended_pid() {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// What programs ended by SIGKILL leave goes with the next write into the
// folder, and only that: lock files no one holds, temporaries of processes
// that are not running.
TEST(DosLock, LeftoversOfKilledProgramsGoWithTheNextWrite) {
    TempDir dir;
    pid_t killed = holder((dir / "NEWPAL.dif").string(), -1);
    ASSERT_GT(killed, 0);
    EXPECT_EQ(status_of(killed), 128 + SIGKILL);
    const fs::path left_lock = lock_file_in(dir.path());
    ASSERT_FALSE(left_lock.empty());
    pid_t alive = holder((dir / "OTHER.dif").string(), 3000);
    ASSERT_GT(alive, 0);
    std::vector<std::string> kept;
    for (const auto& entry : folder_entries(dir.path()))
        if (dir / entry != left_lock)
            kept.push_back(entry); // the live holder's lock
    ASSERT_EQ(kept.size(), 1u);
    const std::string dead_temp = ".pc-" + std::to_string(ended_pid()) + "-0.tmp";
    for (const std::string& name :
         {dead_temp, ".pc-" + std::to_string(alive) + "-3.tmp",
          ".pc-" + std::to_string(getpid()) + "-9.tmp", dead_temp + ".keep",
          std::string(".pc-lock-notours"), std::string(".pc-12x-1.tmp"), std::string(".pcrc"),
          std::string("pc-1-1.tmp")}) {
        write_text(dir / name, "x");
        if (name != dead_temp)
            kept.push_back(name);
    }
    kept.push_back("NEW.PAL");
    std::sort(kept.begin(), kept.end());

    EXPECT_TRUE(write_via_dos((dir / "NEW.PAL").string(), "wb", "new"));
    EXPECT_EQ(folder_entries(dir.path()), kept);
    kill(alive, SIGKILL);
    status_of(alive);
}

// In a folder of thousands not every write looks, but the leftovers still
// go within a few writes.
TEST(DosLock, LeftoversInALargeFolderGoWithinAFewWrites) {
    TempDir dir;
    for (int i = 0; i < 6000; ++i)
        write_text(dir / ("picture-of-a-long-batch-" + std::to_string(i) + ".pcx"), "");
    const std::string dead_temp = ".pc-" + std::to_string(ended_pid()) + "-0.tmp";
    write_text(dir / dead_temp, "x");
    int writes = 0;
    while (fs::exists(dir / dead_temp) && writes < 400) {
        pid_t child = fork();
        if (child == 0)
            _exit(write_via_dos((dir / "OUT.PAL").string(), "wb", "out") ? 0 : 1);
        ASSERT_EQ(status_of(child), 0);
        ++writes;
    }
    EXPECT_FALSE(fs::exists(dir / dead_temp)) << "after " << writes << " writes";
}

// An ending signal at any moment of taking or letting go of a lock, or of
// writing a file, leaves neither the lock file nor a temporary behind.
TEST(DosLock, AnEndingSignalLeavesNoLockOrTemporary) {
    std::mt19937 random(2027);
    int runs = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (int run = 0; run < 12; ++run, ++runs) {
            SCOPED_TRACE(testing::Message() << strsignal(sig) << " run " << run);
            TempDir dir;
            const std::string name = (dir / "NEWPAL.dif").string();
            const std::string out = (dir / "OUT.PAL").string();
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                close(ready[0]);
                for (long round = 0;; ++round) {
                    if (dos_lock(name.c_str()) != 0)
                        _exit(10);
                    if (round % 8 == 0) {
                        FILE* f = dos_fopen(out.c_str(), "wb");
                        if (f)
                            std::fclose(f);
                    }
                    dos_unlock(name.c_str());
                    if (round == 0)
                        (void)!write(ready[1], "r", 1);
                }
            }
            close(ready[1]);
            char r = 0;
            ASSERT_EQ(read(ready[0], &r, 1), 1);
            close(ready[0]);
            usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
            kill(child, sig);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
            for (const auto& entry : folder_entries(dir.path()))
                EXPECT_EQ(entry, "OUT.PAL");
        }
    }
    EXPECT_EQ(runs, 48);
}

// The lock file is readable by all, whatever the file mode creation mask.
TEST(DosLock, LockFileIsReadableByAll) {
    TempDir dir;
    const std::string name = (dir / "NEWPAL.dif").string();
    mode_t mask = umask(077);
    ASSERT_EQ(dos_lock(name.c_str()), 0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(lock_file_in(dir.path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(dos_unlock(name.c_str()), 0);
}

// Another user shares the lock: a lock file left by root (readable, or an
// older one of mode 0600 that nobody else can open) does not keep the user
// nobody out, one that root holds does, and an old one stays where the
// folder does not let it go.
TEST(DosLock, SharedAcrossUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t kNobody = 65534;
    // dos_lock as nobody in a child: 0 when locked and let go again.
    const auto lock_as_nobody = [](const std::string& name) {
        pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(20);
            if (dos_lock(name.c_str()) != 0)
                _exit(errno == EBUSY ? 1 : 2);
            _exit(dos_unlock(name.c_str()) == 0 ? 0 : 3);
        }
        return status_of(child);
    };
    struct Case {
        const char* what;
        mode_t folder_mode;
        int left_mode; // of root's leftover lock file; -1: root holds it
        int status;    // of nobody's attempt
        bool lock_file_stays;
    };
    const Case cases[] = {
        {"a leftover readable by all", 0777, 0644, 0, false},
        {"an older leftover of mode 0600", 0777, 0600, 0, false},
        {"held by root", 0777, -1, 1, true},
        {"an older leftover in a sticky folder", 01777, 0600, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
        const std::string name = (dir / "NEWPAL.dif").string();
        pid_t root_holder = -1;
        if (c.left_mode < 0) {
            root_holder = holder(name, 3000);
            ASSERT_GT(root_holder, 0);
        } else {
            pid_t killed = holder(name, -1);
            ASSERT_GT(killed, 0);
            status_of(killed);
            ASSERT_EQ(chmod(lock_file_in(dir.path()).c_str(), static_cast<mode_t>(c.left_mode)), 0);
        }
        EXPECT_EQ(lock_as_nobody(name), c.status);
        EXPECT_EQ(!lock_file_in(dir.path()).empty(), c.lock_file_stays);
        if (root_holder > 0) {
            kill(root_holder, SIGKILL);
            status_of(root_holder);
        }
    }

    // As the user meets it: a huedesk of root's killed while writing, then
    // nobody's huedesk writes in that folder.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<uint8_t>((i * 37) % 64);
    write_file(dir / "SKY.PAL", palette);
    write_text(dir / "session.txt", "key b\nkey w\nkey q\n");
    pid_t killed = holder((dir / "NEWPAL.dif").string(), -1);
    ASSERT_GT(killed, 0);
    status_of(killed);
    ASSERT_EQ(chmod(lock_file_in(dir.path()).c_str(), 0600), 0);
    auto r = run_unprivileged("huedesk", {"sky"}, dir.path(),
                              {{"PC_SCRIPT", (dir / "session.txt").string()}});
    ASSERT_TRUE(r) << "no setpriv";
    EXPECT_EQ(r->status, 0) << r->errors;
    struct stat st;
    ASSERT_EQ(stat((dir / "NEWPAL.dif").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(read_file(dir / "NEWPAL.PAL").size(), 768u);
    EXPECT_TRUE(lock_file_in(dir.path()).empty());
}

// ---- Splitting and joining paths -----------------------------------------------------

// Buffers of exactly strlen + 1 bytes, so that a write past them shows.
std::unique_ptr<char[]> buffer_for(const std::string& path) {
    // No part is longer than the path it came from, so this size is enough for each of the four
    // parts and for the joined path.
    return std::make_unique<char[]>(path.size() + 1);
}

TEST(FnSplit, PartsAndJoin) {
    struct Case {
        std::string path, drive, dir, name, ext;
    };
    // Only a dot after the last separator starts an extension, so "dir.x\file" has none, and
    // "a.b.c" splits at its last dot. ".." stays whole as a name, and "1:x" has no drive because a
    // digit is not a drive letter. The long entries show that parts are not cut to a fixed length.
    const Case cases[] = {
        {"D:\\PALS\\G*", "D:", "\\PALS\\", "G*", ""},
        {"sky.pgr", "", "", "sky", ".pgr"},
        {"demo", "", "", "demo", ""},
        {"D:\\PALS\\GAME.PAL", "D:", "\\PALS\\", "GAME", ".PAL"},
        {"c:GAME.PAL", "c:", "", "GAME", ".PAL"},
        {"..\\PICS\\SUNSET.PCX", "", "..\\PICS\\", "SUNSET", ".PCX"},
        {"pics/old/sky.pgr", "", "pics/old/", "sky", ".pgr"},
        {"dir.x\\file", "", "dir.x\\", "file", ""},
        {"a.b.c", "", "", "a.b", ".c"},
        {"*.*", "", "", "*", ".*"},
        {"NAME.", "", "", "NAME", "."},
        {"\\", "", "\\", "", ""},
        {"..", "", "", "..", ""},
        {"", "", "", "", ""},
        {"1:x", "", "", "1:x", ""},
        {std::string(150, 'n') + "." + std::string(40, 'e'), "", "", std::string(150, 'n'),
         "." + std::string(40, 'e')},
        {"E:\\" + std::string(120, 'd') + "\\a long name.palette",
         "E:", "\\" + std::string(120, 'd') + "\\", "a long name", ".palette"},
    };
    for (const auto& c : cases) {
        auto drive = buffer_for(c.path), dir = buffer_for(c.path), name = buffer_for(c.path),
             ext = buffer_for(c.path);
        fnsplit(c.path.c_str(), drive.get(), dir.get(), name.get(), ext.get());
        // The std::string on the right makes this a comparison of text, not of pointers.
        EXPECT_EQ(drive.get(), c.drive) << c.path;
        EXPECT_EQ(dir.get(), c.dir) << c.path;
        EXPECT_EQ(name.get(), c.name) << c.path;
        EXPECT_EQ(ext.get(), c.ext) << c.path;

        auto joined = buffer_for(c.path);
        // Drive, folder and extension keep their colon, separators and dot, so joining the parts
        // must give back the exact path, including its mix of slashes.
        fnmerge(joined.get(), c.drive.c_str(), c.dir.c_str(), c.name.c_str(), c.ext.c_str());
        EXPECT_EQ(joined.get(), c.path);
    }

    // Parts not wanted may be left out.
    char ext[8];
    // Null is accepted for each part that is not wanted, and the extension must still be found.
    fnsplit("D:\\X\\Y.Z", nullptr, nullptr, nullptr, ext);
    EXPECT_STREQ(ext, ".Z");
    char path[32];
    fnmerge(path, "D:", "\\PALS\\", "NEWPAL", ".dif");
    EXPECT_STREQ(path, "D:\\PALS\\NEWPAL.dif");
}

// ---- The end of input during DOS file calls ------------------------------------

// The body of the child process below: does nothing in a normal test run.
// With PC_TEST_CHILD set it shows a picture, then works on files for a
// while with standard input already at its end, then waits for a key.
TEST(DosFilesChild, WorksOnFilesAfterInputEnded) {
    if (!std::getenv("PC_TEST_CHILD"))
        GTEST_SKIP() << "runs only as a child of the test below";
    REGS r{};
    r.x.ax = 0x0013;
    int86(0x10, &r, &r);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int calls = 0;
    while (std::chrono::steady_clock::now() < until || calls < 1000) {
        FILE* f = dos_fopen("WORK.TXT", "wb");
        if (f) {
            std::fputs("work", f);
            dos_commit(f);
            std::fclose(f);
        }
        ffblk ffb;
        findfirst("*.TXT", &ffb, 0);
        ++calls;
    }
    std::printf("\nfinished\n");
    std::fflush(stdout);
    kbhit(); // ends the program: input has ended
    std::printf("not ended\n");
    std::exit(3);
}

// A closed window or the end of input ends the program at its next console
// call, not inside a DOS file call: a file being written is finished first.
TEST(DosFiles, EndOfInputWaitsForTheFileCallsToFinish) {
    TempDir dir;
    const std::map<std::string, std::string> terminal{
        {"PC_DISPLAY", "terminal"}, {"PC_TIMING", "real"}, {"TERM", "xterm"}};
    auto env = terminal;
    env["PC_TEST_CHILD"] = "1";
    RunResult r =
        run_program(fs::read_symlink("/proc/self/exe").string(),
                    {"--gtest_filter=DosFilesChild.WorksOnFilesAfterInputEnded"}, dir.path(), env);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("\nfinished\n"), std::string::npos) << "ended inside a file call";
    EXPECT_EQ(r.output.find("not ended"), std::string::npos);
    EXPECT_EQ(slurp(dir / "WORK.TXT"), "work");

    // As a user types it: the write after the sort completes.
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<uint8_t>((i * 37) % 64);
    write_file(dir / "IN.PAL", palette);
    r = run_program("huedesk", {"IN.PAL"}, dir.path(), terminal, "bw");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(read_file(dir / "NEWPAL.PAL").size(), 768u);
    EXPECT_TRUE(fs::exists(dir / "NEWPAL.dif"));
}

} // namespace
