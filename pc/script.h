// The input script: a line-based text that drives a session as a user
// would, one step at each point where the program waits for input.
//
//   key <c>|<name>        one key: a character, or Enter Esc Space Tab
//                         Backspace F1..F10 Up Down Left Right PgUp PgDn
//                         Home End Ins Del
//   type <text>           the keys of the rest of the line, one a waiting point
//   move <x> <y>          pointer to screen pixel (x, y)
//   press [button]        left (default), right or middle down
//   release [button]      ... up
//   click <x> <y> [b]     move, press, release
//   drag <x1> <y1> <x2> <y2> [b]   move, press, move, release
//   snap <file.png>       the screen to a PNG file
//   wait <n>              n waiting points with nothing delivered
//
// Blank lines and lines starting with '#' are ignored; after the arguments
// of a command other than type, a word starting with '#' begins a comment.
// A script holds at most 16 MiB and 100000 steps (a type line is one step,
// a click three, a drag four), which no session of a person reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct ScriptStep {
    enum Kind { Key, Type, Move, Press, Release, Snap, Wait };
    Kind kind = Key;
    int line = 0;
    uint8_t code = 0;      // Key: ASCII code, or scan code when `extended`
    bool extended = false; // Key: delivered as 0, then `code`
    int x = 0, y = 0;      // Move
    uint16_t button = 1;   // Press, Release: bit 0 left, 1 right, 2 middle
    int count = 0;         // Wait
    std::string text;      // Snap: the file; Type: the keys, one byte each
};

constexpr size_t kMaxScriptBytes = 16 << 20;
constexpr size_t kMaxScriptSteps = 100000;

struct Script {
    std::vector<ScriptStep> steps;
};

// Nothing on a bad line, with "line N: ..." in `error`.
std::optional<Script> parse_script(std::string_view text, std::string& error);
// Reads and parses a file; the error names the file and the line.
std::optional<Script> load_script(const std::string& path, std::string& error);

// Walks through a script one waiting point at a time.
class ScriptPlayer {
  public:
    explicit ScriptPlayer(Script script) : script_(std::move(script)) {}

    bool finished() const { return next_ == script_.steps.size(); }
    // The step for this waiting point: never a Type step, whose keys come
    // one at a time as Key steps of its line. Nothing once the script is
    // done; a Wait step while it runs (it uses the waiting point up).
    const ScriptStep* advance();

  private:
    Script script_;
    size_t next_ = 0;
    int waited_ = 0;       // waiting points of the current Wait step so far
    size_t typed_ = 0;     // keys of the current Type step so far
    ScriptStep typed_key_; // the key of the Type step handed out last
};

} // namespace pc
