// The input script: its commands parsed into steps, its errors by line, its
// bounds, and the player that hands out one step a waiting point.
#include "script.h"
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace {

using pc::ScriptStep;

// Unwraps a parse that has to succeed. It uses EXPECT because an ASSERT can only stand in a
// function that returns void. A failed parse therefore comes back as an empty script and the test
// runs on, so callers check the number of steps before they index them.
pc::Script parse_ok(const std::string& text) {
    std::string error;
    auto script = pc::parse_script(text, error);
    EXPECT_TRUE(script) << error;
    return script ? *script : pc::Script{};
}

TEST(Script, KeysByCharacterAndByName) {
    // Names are taken in any case (esc, SPACE, f10), and a lone # after key is the character
    // itself, not the start of a comment.
    auto s = parse_ok("key a\nkey Enter\nkey esc\nkey SPACE\nkey Tab\nkey Backspace\nkey #\n"
                      "key F1\nkey f10\nkey Up\nkey Down\nkey Left\nkey Right\n"
                      "key PgUp\nkey PgDn\nkey Home\nkey End\nkey Ins\nkey Del\n");
    struct Want {
        uint8_t code;
        bool extended;
    };
    // Extended keys are told apart only by the flag: 0x47 is Home here but would be the letter G
    // with extended false. F1 to F10 run on from 0x3B, so F10 is 0x3B + 9 = 0x44.
    const Want want[] = {{'a', false},  {0x0D, false}, {0x1B, false}, {0x20, false}, {0x09, false},
                         {0x08, false}, {'#', false},  {0x3B, true},  {0x44, true},  {0x48, true},
                         {0x50, true},  {0x4B, true},  {0x4D, true},  {0x49, true},  {0x51, true},
                         {0x47, true},  {0x4F, true},  {0x52, true},  {0x53, true}};
    // Has to be an ASSERT, since the loop below would read past the end of a shorter list.
    ASSERT_EQ(s.steps.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s.steps[i].kind, ScriptStep::Key) << i;
        EXPECT_EQ(s.steps[i].code, want[i].code) << i;
        EXPECT_EQ(s.steps[i].extended, want[i].extended) << i;
        // Each line holds one key, so step i comes from line i + 1, as lines count from 1.
        EXPECT_EQ(s.steps[i].line, static_cast<int>(i) + 1);
    }
}

// A type line is held as its text, one step, and played one key a waiting point.
TEST(Script, TypeGivesOneKeyPerCharacterKeepingBlanksAndHashes) {
    // The carriage return before the newline must not become part of the text.
    auto s = parse_ok("type a b#c\r\nkey z\n");
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].kind, ScriptStep::Type);
    EXPECT_EQ(s.steps[0].text, "a b#c");
    // The script is moved into the player, so s must not be read after this; its steps are checked
    // above for that reason.
    pc::ScriptPlayer player(std::move(s));
    std::string typed;
    std::vector<int> lines;
    // The player turns the type step into key steps, and a null pointer ends the loop once the
    // steps have run out.
    while (const ScriptStep* step = player.advance()) {
        ASSERT_EQ(step->kind, ScriptStep::Key);
        EXPECT_FALSE(step->extended);
        typed += static_cast<char>(step->code);
        lines.push_back(step->line);
    }
    EXPECT_EQ(typed, "a b#cz");
    EXPECT_EQ(lines, (std::vector<int>{1, 1, 1, 1, 1, 2}));
    EXPECT_TRUE(player.finished());
}

TEST(Script, MouseCommandsExpandIntoMovesPressesAndReleases) {
    auto s = parse_ok("# a session\n\n  move 10 20\npress\nrelease right\nclick 5 6 middle\n"
                      "drag 1 2 300 199   # swap two cells\nsnap out.png\nwait 3\n");
    struct Want {
        ScriptStep::Kind kind;
        int x, y;
        uint16_t button;
        int line;
    };
    // Button 1 is what a command without a button name gets, right is 2 and middle is 4. Zeros and
    // ones in fields that a kind does not use are fillers and are not compared.
    const Want want[] = {
        {ScriptStep::Move, 10, 20, 1, 3},   {ScriptStep::Press, 0, 0, 1, 4},
        {ScriptStep::Release, 0, 0, 2, 5},  {ScriptStep::Move, 5, 6, 1, 6},
        {ScriptStep::Press, 0, 0, 4, 6},    {ScriptStep::Release, 0, 0, 4, 6},
        {ScriptStep::Move, 1, 2, 1, 7},     {ScriptStep::Press, 0, 0, 1, 7},
        {ScriptStep::Move, 300, 199, 1, 7}, {ScriptStep::Release, 0, 0, 1, 7},
        {ScriptStep::Snap, 0, 0, 1, 8},     {ScriptStep::Wait, 0, 0, 1, 9},
    };
    ASSERT_EQ(s.steps.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const ScriptStep& st = s.steps[i];
        EXPECT_EQ(st.kind, want[i].kind) << i;
        EXPECT_EQ(st.line, want[i].line) << i;
        if (st.kind == ScriptStep::Move) {
            EXPECT_EQ(st.x, want[i].x) << i;
            EXPECT_EQ(st.y, want[i].y) << i;
        }
        if (st.kind == ScriptStep::Press || st.kind == ScriptStep::Release) {
            EXPECT_EQ(st.button, want[i].button) << i;
        }
    }
    // Steps 10 and 11 are the snap and the wait. The wait is held as one step with its count, not
    // as three steps.
    EXPECT_EQ(s.steps[10].text, "out.png");
    EXPECT_EQ(s.steps[11].count, 3);
}

TEST(Script, ErrorsNameTheLine) {
    // Each text is paired with the line its error must name. Where that line is not the first, the
    // lines before it are valid or blank, which proves that the count goes on across them.
    const std::pair<const char*, int> cases[] = {
        {"jump 1 2", 1},
        {"key a\nkey\n", 2},
        {"key a b", 1},
        {"key F11", 1},
        {"key F0", 1},
        {"key ab", 1},
        {"move 1", 1},
        {"move 1 2 3", 1},
        {"move -1 2", 1},
        {"move 1 4096", 1},
        {"move x y", 1},
        {"\n\n\nmove 99999999999 1", 4},
        {"press left right", 1},
        {"press thumb", 1},
        {"release 1", 1},
        {"click 1", 1},
        {"click 1 2 3", 1},
        {"drag 1 2 3", 1},
        {"drag 1 2 3 4 left extra", 1},
        {"snap", 1},
        {"snap a.png b.png", 1},
        {"wait", 1},
        {"wait 0", 1},
        {"wait -3", 1},
        {"wait 1000001", 1},
        {"type", 1},
        {"type ", 1},
        {"# fine\nkey q\nclick 1 1\nwait 2\nbogus", 5},
    };
    for (const auto& [text, line] : cases) {
        std::string error;
        auto s = pc::parse_script(text, error);
        EXPECT_FALSE(s) << "accepted: " << text;
        EXPECT_EQ(error.rfind("line " + std::to_string(line) + ":", 0), 0u)
            << text << " -> " << error;
    }
}

// Every command the script table of SETTINGS.md names is one the parser
// knows, in any case, and a command it does not name is unknown.
TEST(Script, TheDocumentedCommandsAreWhatIsParsed) {
    std::ifstream in(kit_test::source("pc/SETTINGS.md"));
    ASSERT_TRUE(in);
    // Takes the first word in backquotes at the start of a table row, ended by a blank or the
    // closing backquote, so arguments after the name are left out.
    const std::regex row(R"(^\| `([a-z]+)[ `])");
    std::set<std::string> documented;
    std::string line;
    bool in_script = false;
    while (std::getline(in, line)) {
        // Each second-level heading switches the flag, so only rows between the Script heading and
        // the next such heading count. A third-level heading does not match and leaves the flag
        // alone.
        if (line.rfind("## ", 0) == 0)
            in_script = line == "## Script";
        std::smatch m;
        if (in_script && std::regex_search(line, m, row))
            documented.insert(m[1]);
    }
    // Compares the whole set, so a row added to or dropped from the document fails here. It also
    // keeps the loop below from passing on an empty set.
    EXPECT_EQ(documented, (std::set<std::string>{"key", "type", "move", "press", "release", "click",
                                                 "drag", "snap", "wait"}));
    for (const std::string& command : documented) {
        std::string upper = command;
        // Plain arithmetic is enough, because the pattern lets only a to z through.
        for (char& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        for (const std::string& written : {command, upper}) {
            std::string error;
            // The result is ignored, as the odd argument may well be refused. Only the complaint
            // about the command's name matters.
            pc::parse_script(written + " \x01\n", error);
            EXPECT_EQ(error.find("unknown command"), std::string::npos) << written << ": " << error;
        }
    }
    std::string error;
    EXPECT_FALSE(pc::parse_script("scroll 1\n", error));
    // Pins the wording that the search above relies on; if the message changed, that search would
    // find nothing and pass for any command.
    EXPECT_EQ(error, "line 1: unknown command 'scroll'");
}

TEST(Script, LoadNamesTheFileInItsErrors) {
    kit_test::TempDir dir;
    std::string error;
    EXPECT_FALSE(pc::load_script((dir / "missing.txt").string(), error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;

    kit_test::write_text(dir / "bad.txt", "key q\nfly away\n");
    EXPECT_FALSE(pc::load_script((dir / "bad.txt").string(), error));
    EXPECT_NE(error.find("bad.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;

    // One step for the key and three for the click make four, with Windows line ends.
    kit_test::write_text(dir / "good.txt", "key q\r\nclick 3 4\r\n");
    auto s = pc::load_script((dir / "good.txt").string(), error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->steps.size(), 4u);
}

// The bounds: 16 MiB of text (one type line of it is a single step) and
// 100000 steps, each refused with a line that says so.
TEST(Script, SizeAndStepsAreBounded) {
    kit_test::TempDir dir;
    std::string error;
    // The command with its blank takes 5 bytes and the newline 1, so the file is exactly as long
    // as the limit allows. The single byte added further down takes it over.
    const std::string type_line = "type " + std::string(pc::kMaxScriptBytes - 6, 'x') + "\n";
    kit_test::write_text(dir / "long.txt", type_line);
    auto s = pc::load_script((dir / "long.txt").string(), error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->steps.size(), 1u);
    EXPECT_EQ(s->steps[0].text.size(), pc::kMaxScriptBytes - 6);

    kit_test::write_text(dir / "huge.txt", type_line + "x");
    EXPECT_FALSE(pc::load_script((dir / "huge.txt").string(), error));
    EXPECT_EQ(error,
              "the script " + (dir / "huge.txt").string() + " is too large (more than 16 MiB)");

    std::string keys;
    for (size_t i = 0; i < pc::kMaxScriptSteps; ++i)
        keys += "key a\n";
    EXPECT_TRUE(pc::parse_script(keys, error)) << error;
    EXPECT_FALSE(pc::parse_script(keys + "click 1 1\n", error));
    EXPECT_EQ(error, "line 100001: more than 100000 steps, the most a script holds");
    // The line that passes the bound is named, also when it adds several steps.
    EXPECT_FALSE(pc::parse_script(keys.substr(6) + "drag 1 2 3 4\n", error));
    EXPECT_EQ(error, "line 100000: more than 100000 steps, the most a script holds");
}

TEST(Script, PlayerGivesOneStepPerWaitingPointAndWaitsUseThemUp) {
    // Three steps take four calls, as the wait of 2 is handed out twice.
    pc::ScriptPlayer player(parse_ok("key a\nwait 2\nkey b\n"));
    std::vector<ScriptStep::Kind> kinds;
    while (!player.finished()) {
        const ScriptStep* step = player.advance();
        ASSERT_NE(step, nullptr);
        kinds.push_back(step->kind);
    }
    EXPECT_EQ(kinds, (std::vector<ScriptStep::Kind>{ScriptStep::Key, ScriptStep::Wait,
                                                    ScriptStep::Wait, ScriptStep::Key}));
    // Calling again after the end is allowed and gives null.
    EXPECT_EQ(player.advance(), nullptr);
}

} // namespace
