/*
 * Turns the text of an input script into a flat list of steps and plays them back one at a time.
 * Each line is split into words, its command is looked up in a table, and the handler found there
 * checks the arguments and appends steps; click and drag become several simple ones. The first bad
 * line rejects the whole script with its line number. ScriptPlayer then walks the list, staying on
 * a Wait or Type step for as many calls as it has counts or characters.
 */
#include "script.h"

#include "pc_host.h"
#include "scan_codes.h"
#include "text.h"
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

constexpr int kMaxCoordinate = 4095;
constexpr int kMaxWait = 1000000;

// Counting '\r' as blank lets lines that end in CR LF parse like the others.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The words are views into `line`, so they are valid only as long as its text is.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Takes plain decimal digits, no sign, within low to high inclusive. At most nine digits are read,
// and 999999999 still fits an int, so the sum needs no overflow test. `out` is untouched on
// failure.
bool parse_int(std::string_view word, int low, int high, int& out) {
    if (word.empty() || word.size() > 9)
        return false;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return false;
    out = value;
    return true;
}

struct KeyName {
    const char* name;
    uint8_t code;
    bool extended;
};

// Names must be in lower case here, since parse_key lowers the word before it compares.
constexpr KeyName kKeyNames[] = {
    {"enter", 0x0D, false},     {"esc", 0x1B, false},       {"space", 0x20, false},
    {"tab", 0x09, false},       {"backspace", 0x08, false}, {"up", scan::Up, true},
    {"down", scan::Down, true}, {"left", scan::Left, true}, {"right", scan::Right, true},
    {"pgup", scan::PgUp, true}, {"pgdn", scan::PgDn, true}, {"home", scan::Home, true},
    {"end", scan::End, true},   {"ins", scan::Ins, true},   {"del", scan::Del, true},
};

// A single character stands for itself with its case kept: "A" gives 65, "a" gives 97, and "f" is
// the letter, not a function key. Longer words are names in either case.
bool parse_key(std::string_view word, ScriptStep& step) {
    if (word.size() == 1) {
        step.code = static_cast<uint8_t>(word[0]);
        return true;
    }
    std::string name = lower(word);
    for (const KeyName& k : kKeyNames) {
        if (name == k.name) {
            step.code = k.code;
            step.extended = k.extended;
            return true;
        }
    }
    int f = 0;
    if (name.size() >= 2 && name[0] == 'f' &&
        parse_int(std::string_view(name).substr(1), 1, 10, f)) {
        // The function keys have consecutive codes: f10 gives 3Bh + 10 - 1 = 44h.
        step.code = static_cast<uint8_t>(scan::F1 + f - 1);
        step.extended = true;
        return true;
    }
    return false;
}

// The values are the button bits that MouseDriver::host_input takes.
bool parse_button(std::string_view word, uint16_t& button) {
    std::string name = lower(word);
    if (name == "left")
        button = 1;
    else if (name == "right")
        button = 2;
    else if (name == "middle")
        button = 4;
    else
        return false;
    return true;
}

// One line as a command sees it.
struct Line {
    // The views point into the script's text and `steps` is the script's own list, so a Line lives
    // only while its line is parsed.
    int number;
    std::string_view command;           // as written
    std::string_view rest;              // after the command and one blank, as written
    std::vector<std::string_view> args; // the words after the command, up to a comment
    std::vector<ScriptStep>& steps;

    // The reference holds only until the next add, which may move the vector's elements.
    ScriptStep& add(ScriptStep::Kind kind) const {
        ScriptStep& step = steps.emplace_back();
        step.kind = kind;
        step.line = number;
        return step;
    }
    // Does not check `i`; callers test the number of arguments first.
    bool coordinate(size_t i, int& out) const { return parse_int(args[i], 0, kMaxCoordinate, out); }
};

// A command adds its steps for a good line; otherwise it says what is wrong.
using Parse = bool (*)(const Line& line, std::string& error);

// No objects built at run time here: a script may be read while the
// program is still being loaded (see startup.h).
constexpr const char* kCoordinates = " (whole numbers 0 to 4095)";
static_assert(kMaxCoordinate == 4095);
constexpr const char* kButtons = "left, right or middle";

bool key_step(const Line& line, std::string& error) {
    if (line.args.size() != 1) {
        error = "key needs one key: a character or a key name";
        return false;
    }
    // Parsed into a local step first, so an unknown key adds nothing to the script.
    ScriptStep step{};
    if (!parse_key(line.args[0], step)) {
        error = "unknown key '" + std::string(line.args[0]) + "'";
        return false;
    }
    ScriptStep& added = line.add(ScriptStep::Key);
    added.code = step.code;
    added.extended = step.extended;
    return true;
}

// Works on `rest`, not on `args`, so blanks and '#' are part of the text. "type  hi" with two
// blanks types a blank, then h and i.
bool typed_keys(const Line& line, std::string& error) {
    std::string_view text = line.rest;
    while (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty()) {
        error = "type needs some text";
        return false;
    }
    line.add(ScriptStep::Type).text = std::string(text);
    return true;
}

bool pointer_move(const Line& line, std::string& error) {
    int x = 0, y = 0;
    // The count is tested first, which keeps both coordinate calls inside `args`.
    if (line.args.size() != 2 || !line.coordinate(0, x) || !line.coordinate(1, y)) {
        error = std::string("move needs x and y") + kCoordinates;
        return false;
    }
    ScriptStep& step = line.add(ScriptStep::Move);
    step.x = x;
    step.y = y;
    return true;
}

bool button_change(const Line& line, ScriptStep::Kind kind, std::string& error) {
    // Bit 0, the left button, when the line names none.
    uint16_t pressed = 1;
    if (line.args.size() > 1 || (line.args.size() == 1 && !parse_button(line.args[0], pressed))) {
        error = lower(line.command) + " takes one optional button: " + kButtons;
        return false;
    }
    line.add(kind).button = pressed;
    return true;
}

// click (one point) and drag (two): moves, with the button pressed at the
// first point and released at the last.
bool gesture(const Line& line, size_t points, std::string& error) {
    // Room for two points, the most a caller in the command table asks for.
    int xy[4] = {0, 0, 0, 0};
    uint16_t pressed = 1;
    const size_t numbers = points * 2;
    bool ok = line.args.size() == numbers || line.args.size() == numbers + 1;
    // `ok` already holds the result of the count test, so no index runs past `args`.
    for (size_t i = 0; ok && i < numbers; ++i)
        ok = line.coordinate(i, xy[i]);
    if (ok && line.args.size() == numbers + 1)
        ok = parse_button(line.args.back(), pressed);
    if (!ok) {
        error = lower(line.command) + (points == 1 ? " needs x y" : " needs x1 y1 x2 y2") +
                kCoordinates + " and an optional button: " + kButtons;
        return false;
    }
    // "drag 10 20 30 40" becomes move to 10,20, press, move to 30,40, release. The coordinates are
    // stored before the press is added, because that add may invalidate `step`.
    for (size_t point = 0; point < points; ++point) {
        ScriptStep& step = line.add(ScriptStep::Move);
        step.x = xy[point * 2];
        step.y = xy[point * 2 + 1];
        if (point == 0)
            line.add(ScriptStep::Press).button = pressed;
    }
    line.add(ScriptStep::Release).button = pressed;
    return true;
}

// The name is a single word, so it cannot contain blanks.
bool snapshot(const Line& line, std::string& error) {
    if (line.args.size() != 1) {
        error = "snap needs one file name";
        return false;
    }
    line.add(ScriptStep::Snap).text = std::string(line.args[0]);
    return true;
}

bool waits(const Line& line, std::string& error) {
    int n = 0;
    if (line.args.size() != 1 || !parse_int(line.args[0], 1, kMaxWait, n)) {
        error = "wait needs a count from 1 to " + std::to_string(kMaxWait);
        return false;
    }
    line.add(ScriptStep::Wait).count = n;
    return true;
}

struct Command {
    const char* name;
    Parse parse;
    bool hash_is_a_key = false; // '#' as the first argument is the key, not a comment
};

// The lambdas fix the step kind or the number of points, so that one handler serves two commands;
// capturing nothing, they convert to the plain function pointer of Parse. Names are in lower case,
// as parse_line lowers the word.
const Command kCommands[] = {
    {"key", key_step, true},
    {"type", typed_keys},
    {"move", pointer_move},
    {"press", [](const Line& l, std::string& e) { return button_change(l, ScriptStep::Press, e); }},
    {"release",
     [](const Line& l, std::string& e) { return button_change(l, ScriptStep::Release, e); }},
    {"click", [](const Line& l, std::string& e) { return gesture(l, 1, e); }},
    {"drag", [](const Line& l, std::string& e) { return gesture(l, 2, e); }},
    {"snap", snapshot},
    {"wait", waits},
};

// Parses one line into `steps`; on a bad line says what is wrong with it.
bool parse_line(std::string_view text, int number, std::vector<ScriptStep>& steps,
                std::string& error) {
    size_t first = 0;
    while (first < text.size() && is_blank(text[first]))
        ++first;
    // Empty lines and comments are good lines that add no step. Past this point there is at least
    // one word, so words[0] exists.
    if (first == text.size() || text[first] == '#')
        return true;
    const std::vector<std::string_view> words = split_words(text);
    const std::string name = lower(words[0]);
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name)
            command = &c;
    if (!command) {
        error = "unknown command '" + std::string(words[0]) + "'";
        return false;
    }

    // Exactly one blank after the command is dropped; further ones stay in `rest` for the type
    // command.
    size_t start = first + words[0].size();
    if (start < text.size())
        ++start;
    Line line{number, words[0], text.substr(start), {}, steps};
    for (size_t i = 1; i < words.size(); ++i) {
        // Only a word that begins with '#' starts a comment, so "snap a#b.png" keeps its name.
        // "key # # note" has the single argument "#".
        if (words[i][0] == '#' && !(command->hash_is_a_key && i == 1))
            break;
        line.args.push_back(words[i]);
    }
    // Undoes whatever a failing handler has added. The handlers above check before they add, but
    // need not for this to hold.
    const size_t before = steps.size();
    if (!command->parse(line, error)) {
        steps.resize(before);
        return false;
    }
    // Tested after the line's steps are in, so the list can briefly exceed the limit by the few
    // steps of one line.
    if (steps.size() > kMaxScriptSteps) {
        error = "more than " + std::to_string(kMaxScriptSteps) + " steps, the most a script holds";
        return false;
    }
    return true;
}

} // namespace

// Empty text gives a script without steps. A last line needs no newline, and a final newline
// starts no further line. Blank lines and comments count in the line number.
std::optional<Script> parse_script(std::string_view text, std::string& error) {
    Script script;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        std::string message;
        if (!parse_line(text.substr(pos, end - pos), number, script.steps, message)) {
            error = "line " + std::to_string(number) + ": " + message;
            return std::nullopt;
        }
        pos = end + 1;
    }
    return script;
}

std::optional<Script> load_script(const std::string& path, std::string& error) {
    // Only a regular file: a FIFO would wait for a writer, a device never end.
    int fd = open_regular_file(path);
    if (fd < 0) {
        error = "cannot read the script " + path;
        return std::nullopt;
    }
    // The shift by 20 turns bytes into MiB.
    const std::string too_large = "the script " + path + " is too large (more than " +
                                  std::to_string(kMaxScriptBytes >> 20) + " MiB)";
    struct stat st {}; // a failed fstat leaves a size of 0: nothing reserved
    // Refuses an oversized file before reading it; the loop below checks again, because this size
    // is only that of the moment.
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxScriptBytes) {
        close(fd);
        error = too_large;
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            error = "cannot read the script " + path;
            return std::nullopt;
        }
        if (got == 0)
            break;
        // Checked before the append, so `text` never holds more than the limit.
        if (text.size() + static_cast<size_t>(got) > kMaxScriptBytes) { // it grew meanwhile
            close(fd);
            error = too_large;
            return std::nullopt;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    std::string message;
    auto script = parse_script(text, message);
    if (!script)
        error = "script " + path + ", " + message;
    return script;
}

// Gives the step to carry out now, or null once the script is finished. The pointer leads into the
// script or, for typed text, to typed_key_, which the next typed character overwrites.
const ScriptStep* ScriptPlayer::advance() {
    // A Type step has text when parsed; one built without any types nothing.
    while (!finished() && script_.steps[next_].kind == ScriptStep::Type &&
           script_.steps[next_].text.empty())
        ++next_;
    if (finished())
        return nullptr;
    const ScriptStep& step = script_.steps[next_];
    switch (step.kind) {
    case ScriptStep::Wait:
        // "wait 3" is returned by three calls: waited_ goes to 1, then 2, and the third call
        // resets it and moves on. Without the reset the next Wait step would end early.
        if (++waited_ >= step.count) {
            waited_ = 0;
            ++next_;
        }
        return &step;
    case ScriptStep::Type:
        typed_key_.line = step.line;
        // One character a call: for "ab" the first call gives a, the second gives b and moves to
        // the next step. The loop above has skipped empty texts, so index 0 exists.
        typed_key_.code = static_cast<uint8_t>(step.text[typed_]);
        if (++typed_ == step.text.size()) {
            typed_ = 0;
            ++next_;
        }
        return &typed_key_;
    default:
        ++next_;
        return &step;
    }
}

} // namespace pc
