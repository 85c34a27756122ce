// The difference-file reader and the ggrmap program: a picture carried over
// to a palette that huedesk rearranged looks exactly as before.
#include "difmap.h"
#include "ggr.h"
#include "support.h"
#include <gtest/gtest.h>

using namespace kit_test;

namespace {

// Accepted rows leave error_part empty, because the test looks at it only after a refusal.
struct DifCase {
    const char* name;
    const char* text;
    bool ok;
    const char* error_part; // expected inside the message when refused
};

class DifParse : public ::testing::TestWithParam<DifCase> {};

TEST_P(DifParse, AcceptsRearrangementsOnly) {
    const DifCase& c = GetParam();
    uint8_t map[256];
    std::string error;
    std::string text = c.text;
    EXPECT_EQ(difmap_parse(text.data(), text.size(), map, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

// In HoleLeft, entry 17 goes to position 3 but no line says what position 17 now holds, so entry
// 17 would appear twice and entry 3 nowhere. The row names become test names, so they must be
// unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DifParse,
    ::testing::Values(DifCase{"Empty", "", true, ""},
                      DifCase{"SwapCrLf", "3 17\r\n17 3\r\n", true, ""},
                      DifCase{"SwapLf", "3 17\n17 3\n", true, ""},
                      DifCase{"NoFinalLineEnd", "3 17\n17 3", true, ""},
                      DifCase{"Cycle", "0 1\n1 2\n2 0\n", true, ""},
                      DifCase{"StayingEntry", "5 5\n", true, ""},
                      DifCase{"PositionTwice", "3 17\n3 4\n", false, "line 2: position 3"},
                      DifCase{"EntryTwice", "3 17\n4 17\n", false, "line 2: entry 17"},
                      DifCase{"TooLarge", "3 256\n", false, "line 1: numbers must be 0 to 255"},
                      DifCase{"LongNumber", "0003 1\n", false, "line 1"},
                      DifCase{"Negative", "-1 3\n", false, "line 1"},
                      DifCase{"OneNumber", "3\n", false, "line 1"},
                      DifCase{"Trailing", "3 17 x\n", false, "line 1"},
                      DifCase{"NoGap", "317\n", false, "line 1"},
                      DifCase{"HoleLeft", "3 17\n", false, "line 1: entry 17 moves away"},
                      DifCase{"BadLaterLine", "3 17\n17 3\nhello\n", false, "line 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line reads "position entry", while the map is indexed by entry: "2 0" gives map[0] = 2. A
// cycle of three is used because a plain swap gives the same map in both directions and could not
// show a mix-up.
TEST(DifParse, MapTurnsEntryIntoPosition) {
    std::string text = "0 1\r\n1 2\r\n2 0\r\n";
    uint8_t map[256];
    std::string error;
    ASSERT_TRUE(difmap_parse(text.data(), text.size(), map, error));
    // Position 0 now holds entry 1: pixels of value 1 become 0.
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], 1);
    EXPECT_EQ(map[0], 2);
    // Entries that no line names map to themselves, up to the last slot of the table.
    EXPECT_EQ(map[3], 3);
    EXPECT_EQ(map[255], 255);
}

// Leaves SUNSET.ggr and SUNSET.pgr in the folder for the tests below. A failing ASSERT ends just
// this helper, so the calling test still goes on.
void make_sample(const TempDir& dir) {
    fs::copy_file(source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
    ASSERT_EQ(run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    ASSERT_EQ(run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
}

std::vector<uint8_t> snapshot(const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& png) {
    // The PNG name is relative to the folder the program runs in, which is why the result is read
    // back from there.
    RunResult r = run_program("lookpic", args, dir.path(), {{"PC_SNAPSHOT", png}}, " ");
    EXPECT_EQ(r.status, 0);
    return read_file(dir / png);
}

TEST(Ggrmap, RemappedPictureLooksTheSameInTheNewPalette) {
    TempDir dir;
    make_sample(dir);
    // Sort by colour, swap two cells, write, quit.
    write_text(dir / "session.txt", "key c\ndrag 40 60 300 300\nkey w\nkey q\n");
    RunResult h = run_program("huedesk", {"SUNSET.pgr"}, dir.path(),
                              {{"PC_SCRIPT", (dir / "session.txt").string()}});
    ASSERT_EQ(h.status, 0) << h.errors;
    ASSERT_TRUE(fs::exists(dir / "NEWPAL.pgr"));
    // An empty difference file would mean that nothing moved, and the comparison of the two
    // pictures would then prove nothing.
    ASSERT_GT(fs::file_size(dir / "NEWPAL.dif"), 0u);

    RunResult m = run_program("ggrmap", {"SUNSET.ggr", "NEWPAL.dif", "out.ggr"}, dir.path());
    ASSERT_EQ(m.status, 0) << m.output << m.errors;
    EXPECT_EQ(m.output, "Succeed\n");

    // The first picture is shown with its own palette, the second with the rearranged one named as
    // an extra argument.
    auto before = snapshot(dir, {"SUNSET"}, "before.png");
    auto after = snapshot(dir, {"out", "NEWPAL"}, "after.png");
    // Two empty results would also compare equal, so the first has to hold something.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    // The pixel values themselves did change.
    EXPECT_NE(read_file(dir / "SUNSET.ggr"), read_file(dir / "out.ggr"));
}

TEST(Ggrmap, RefusalsNameTheProblemAndWriteNothing) {
    TempDir dir;
    make_sample(dir);
    write_text(dir / "bad.dif", "3 17\r\n3 4\r\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"SUNSET.ggr", "bad.dif", "out"}, "bad.dif: line 2: position 3"},
        {{"NOFILE", "bad.dif", "out"}, "GGR File not found : 'NOFILE.GGR'"},
        {{"SUNSET.PCX", "bad.dif", "out"}, "is not a GGR file"},
        {{"SUNSET.ggr", "missing.dif", "out"}, "missing.dif: cannot open"},
    };
    for (const Case& c : cases) {
        RunResult r = run_program("ggrmap", c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_FALSE(fs::exists(dir / "out.ggr"));
    }
    // Without arguments the status is 2 instead of 1, and the usage text goes to the normal
    // output, not to the errors.
    RunResult usage = run_program("ggrmap", {}, dir.path());
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.output.find("USAGE : GGRMAP"), std::string::npos);
}

} // namespace
