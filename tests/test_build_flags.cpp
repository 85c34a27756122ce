// The tree built the way users pass their own flags: sanitizer flags in
// CMAKE_CXX_FLAGS give programs that run.
#include "support.h"

#include <gtest/gtest.h>

using namespace kit_test;

namespace {

TEST(BuildFlags, SanitizerFlagsInCxxFlagsGiveProgramsThatStart) {
    TempDir dir;
    const fs::path build = dir / "build";
    const std::string command =
        std::string(KIT_CMAKE) + " -S " + shell_quote(source("")) + " -B " + shell_quote(build) +
        " -DCMAKE_CXX_COMPILER=" + shell_quote(KIT_CXX) +
        " -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=address && " +
        KIT_CMAKE + " --build " + shell_quote(build) + " -j 4 --target pixpack huegrab";
    RunResult r = run_program("/bin/sh", {"-c", command}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    for (const char* program : {"pixpack", "huegrab"}) {
        SCOPED_TRACE(program);
        r = run_program((build / "bin" / program).string(), {}, dir.path(),
                        {{"ASAN_OPTIONS", "detect_leaks=0"}});
        EXPECT_EQ(r.status, 0) << r.errors; // not 139, a crash at start
        EXPECT_NE(r.output, "") << "no usage text";
    }
}

} // namespace
