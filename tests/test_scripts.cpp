// The helper scripts of scripts/ as a user runs them: from any folder, with
// paths relative to it.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kit_test;

namespace {

// The name is pasted into a shell command, so it must be one plain word. `command -v` is built
// into the shell, hence the detour through /bin/sh; it exits with 0 when the program is found.
bool have(const std::string& program) {
    return run_program("/bin/sh", {"-c", "command -v " + program}, fs::current_path()).status == 0;
}

TEST(Scripts, WorkflowTakesRelativePathsFromTheCallersFolderAndSaysWhereItWrites) {
    // GTEST_SKIP leaves the test body, so the first missing tool ends the test before any folder
    // is made.
    for (const char* tool : {"pngtopnm", "pnmtopng", "pamscale", "pnmquant", "ppmtopcx", "ppmpat"})
        if (!have(tool))
            GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    fs::create_directories(dir / "pics" / "in");
    fs::copy_file(source("docs/lookpic-sunset.png"), dir / "pics" / "in" / "photo.png");
    const std::map<std::string, std::string> env = {{"KIT_BIN", KIT_BIN_DIR}};
    RunResult r = run_program(source("scripts/workflow.sh").string(), {"in/photo.png", "out"},
                              dir / "pics", env);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const fs::path out = dir / "pics" / "out";
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the line. The newline pins the end of the path: `out2` would not pass for `out`.
    EXPECT_EQ(r.output.rfind("writing into " + out.string() + "\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("the files are in " + out.string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("looks exactly as before"), std::string::npos) << r.output;
    for (const char* file : {"picture.png", "PHOTO.pcx", "REMAPPED.ggr", "NEWPAL.dif",
                             "lookpic-before.png", "lookpic-after.png"})
        EXPECT_TRUE(fs::exists(out / file)) << file;

    // A picture that is not there is said so, and nothing is made.
    r = run_program(source("scripts/workflow.sh").string(), {"missing.png", "out2"}, dir / "pics",
                    env);
    EXPECT_NE(r.status, 0);
    // The whole stream is compared, so a further complaint from the shell or a tool fails the test
    // as well.
    EXPECT_EQ(r.errors, "no picture " + (dir / "pics" / "missing.png").string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "pics" / "out2"));
}

// A picture in another format goes through netpbm's anytopnm; one that is not
// a picture it can read fails and leaves no half-made PCX behind.
TEST(Scripts, WorkflowTakesAnyPictureAndLeavesNothingHalfMadeOnFailure) {
    for (const char* tool :
         {"anytopnm", "file", "pngtopnm", "pnmtojpeg", "pamscale", "pnmquant", "ppmtopcx"})
        if (!have(tool))
            GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    const fs::path png = source("docs/lookpic-sunset.png");
    // The path is quoted for the shell because it may hold blanks. A pipeline's status is that of
    // its last command, here pnmtojpeg, and the redirection lands in the folder the command runs
    // in.
    ASSERT_EQ(run_program("/bin/sh",
                          {"-c", "pngtopnm '" + png.string() + "' | pnmtojpeg > sun.jpg"},
                          dir.path())
                  .status,
              0);
    const std::map<std::string, std::string> env = {{"KIT_BIN", KIT_BIN_DIR}};
    RunResult r =
        run_program(source("scripts/workflow.sh").string(), {"sun.jpg", "out"}, dir.path(), env);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("looks exactly as before"), std::string::npos) << r.output;
    for (const char* file : {"picture.jpg", "SUN.pcx", "SUN.ggr", "SUN.pgr", "REMAPPED.ggr"})
        EXPECT_TRUE(fs::exists(dir / "out" / file)) << file;

    std::vector<uint8_t> cut = read_file(png);
    // The first 100 bytes still hold the PNG signature, so the file passes for a PNG and fails
    // while it is being decoded.
    cut.resize(100);
    write_file(dir / "notes.png", cut);
    r = run_program(source("scripts/workflow.sh").string(), {"notes.png", "bad"}, dir.path(), env);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find("cannot turn " + (dir / "notes.png").string()), std::string::npos)
        << r.errors;
    EXPECT_FALSE(fs::exists(dir / "bad")) << "the folder it made stays behind";
}

// deps.sh where it can neither install nor sudo: the command to run as root,
// and a failure only when something the job needs is missing.
TEST(Scripts, DepsNamesTheInstallCommandWhenItCannotInstall) {
    TempDir dir;
    const fs::path fake = dir / "bin";
    // The fake dpkg compares its second argument with the words of MISSING. MISSING is unquoted
    // there, so "libpng-dev libsdl2-dev" counts as two packages.
    fs::create_directories(fake);
    // dpkg knows every package but those in MISSING; not root; sudo asks a password.
    write_text(fake / "dpkg",
               "#!/bin/sh\nfor p in $MISSING; do [ \"$2\" = \"$p\" ] && exit 1; done\n"
               "exit 0\n");
    write_text(fake / "id", "#!/bin/sh\necho 1000\n");
    write_text(fake / "sudo", "#!/bin/sh\nexit 1\n");
    // Without the execute bit the search along PATH would pass over the fakes and find the real
    // programs.
    for (const char* tool : {"dpkg", "id", "sudo"})
        fs::permissions(fake / tool, fs::perms::owner_all);
    // The fakes come first and so hide the real programs; the rest of PATH stays for the other
    // tools a script calls.
    const std::string path = fake.string() + ":" + std::getenv("PATH");
    const std::string deps = source("scripts/deps.sh").string();

    // `says` is sought as a part of standard error. The two demo rows show what decides the
    // status: libsdl2-dev missing alone gives 0, and with libpng-dev missing too it gives 1.
    struct Case {
        const char* job;
        const char* missing;
        int status;
        const char* says;
    } cases[] = {
        {"demo", "libpng-dev libsdl2-dev", 1,
         "run as root: apt-get install -y libpng-dev libsdl2-dev"},
        {"test", "libgtest-dev", 1, "run as root: apt-get install -y libgtest-dev"},
        {"demo", "libsdl2-dev", 0, "to add them, run as root: apt-get install -y libsdl2-dev"},
        {"test", "dosbox nasm", 0, "apt-get install -y dosbox nasm"},
    };
    for (const Case& c : cases) {
        // MISSING passes through deps.sh to the fake dpkg, since child processes inherit the
        // environment.
        const RunResult r =
            run_program(deps, {c.job}, dir.path(), {{"PATH", path}, {"MISSING", c.missing}});
        EXPECT_EQ(r.status, c.status) << c.job << ": " << c.missing << "\n" << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
    const RunResult none =
        run_program(deps, {"test"}, dir.path(), {{"PATH", path}, {"MISSING", ""}});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.errors, "");
}

} // namespace
