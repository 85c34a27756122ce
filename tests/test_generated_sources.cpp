// Sources that a generator lays out are checked in; each must be what its
// generator makes of its inputs today, so that an edit to either is not lost
// at the next run. The video BIOS fonts come from pc/bios/fontgen/fontgen.py
// (the utility's own font, huedesk/fontdat.cpp, is drawn by hand).
#include "support.h"

#include <gtest/gtest.h>

using namespace kit_test;

namespace {

const char* const PYTHON = "/usr/bin/python3";

TEST(GeneratedSources, TheBiosFontsAreWhatTheirGeneratorMakes) {
    if (!fs::exists(PYTHON))
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    RunResult r = run_program(
        PYTHON, {source("pc/bios/fontgen/fontgen.py").string(), "--out", dir.path().string()},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.errors;
    for (const char* name : {"romfont_8x8.cpp", "romfont_8x14.cpp"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> made = read_file(dir / name);
        ASSERT_GT(made.size(), 10000u);
        EXPECT_TRUE(made == read_file(source(std::string("pc/bios/") + name)))
            << "pc/bios/" << name << " differs from what pc/bios/fontgen/fontgen.py makes: "
            << "run the generator and commit its output";
    }
}

} // namespace
