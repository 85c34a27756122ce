// The guide's five example programs, as built in this tree: each runs to its
// end on its script and shows the stored picture. The same programs built
// against the installed package are tried in test_install.cpp.
#include "example_pictures.h"

#include <gtest/gtest.h>

using namespace kit_test;

namespace {

TEST(Examples, EachGuideStepShowsItsPicture) {
    for (const char* name : kGuideExamples) {
        TempDir dir;
        expect_example_shows_its_picture(bin(name), name, source("examples"), dir.path());
    }
}

// The last step without a mouse driver runs on the keyboard alone, to its end.
TEST(Examples, TheMouseStepRunsWithoutAMouse) {
    TempDir dir;
    write_text(dir / "keys.script", "wait 70\nsnap nomouse.png\nkey q\n");
    RunResult r = run_program("guide5_mouse", {}, dir.path(),
                              {{"PC_SCRIPT", "keys.script"}, {"PC_MOUSE", "0"}});
    EXPECT_EQ(r.status, 0) << r.errors;
    RgbPicture picture;
    ASSERT_TRUE(read_rgb_picture(dir / "nomouse.png", picture));
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
}

// Every guide step is named in the guide, with its picture.
TEST(Examples, TheGuideShowsEveryStep) {
    const std::vector<uint8_t> bytes = read_file(source("docs/modex-guide.md"));
    const std::string guide(bytes.begin(), bytes.end());
    for (const char* name : kGuideExamples) {
        EXPECT_NE(guide.find(std::string("examples/") + name + ".cpp"), std::string::npos) << name;
        EXPECT_NE(guide.find(std::string("examples/expected/") + name + ".png"), std::string::npos)
            << name;
    }
}

} // namespace
