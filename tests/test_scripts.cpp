// The helper scripts of scripts/ as a user runs them: from any folder, with
// paths relative to it.
#include "support.h"

#include <gtest/gtest.h>

using namespace kit_test;

namespace {

// The shell exits with 0 when it finds the program. The name is pasted into the command unquoted,
// so pass only plain program names.
bool have(const std::string& program) {
    return run_program("/bin/sh", {"-c", "command -v " + program}, fs::current_path()).status == 0;
}

TEST(Scripts, WorkflowTakesRelativePathsFromTheCallersFolderAndSaysWhereItWrites) {
    for (const char* tool : {"pngtopnm", "pnmtopng", "pamscale", "pnmquant", "ppmtopcx", "ppmpat"})
        if (!have(tool))
            GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    // The script runs with pics as its current folder, so in/photo.png and out must resolve there
    // and not in the folder of the script or of the test.
    fs::create_directories(dir / "pics" / "in");
    fs::copy_file(source("docs/lookpic-sunset.png"), dir / "pics" / "in" / "photo.png");
    // Tells the script where the built programs are.
    const std::map<std::string, std::string> env = {{"KIT_BIN", KIT_BIN_DIR}};
    RunResult r = run_program(source("scripts/workflow.sh").string(), {"in/photo.png", "out"},
                              dir / "pics", env);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const fs::path out = dir / "pics" / "out";
    // Prefix test: the very first output line must give the full path, although the argument was
    // relative.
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
    EXPECT_EQ(r.errors, "no picture " + (dir / "pics" / "missing.png").string() + "\n");
    // The output folder must not be left behind, so the picture has to be checked before the
    // folder is created.
    EXPECT_FALSE(fs::exists(dir / "pics" / "out2"));
}

} // namespace
