#include "script.h"

#include "dos/console.h"
#include <cctype>
#include <fstream>

namespace pc {

namespace {

constexpr int kMaxCoordinate = 4095;
constexpr int kMaxWait = 1000000;
constexpr std::streamsize kMaxScriptBytes = 16 << 20;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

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

constexpr KeyName kKeyNames[] = {
    {"enter", 0x0D, false},     {"esc", 0x1B, false},       {"space", 0x20, false},
    {"tab", 0x09, false},       {"backspace", 0x08, false}, {"up", scan::Up, true},
    {"down", scan::Down, true}, {"left", scan::Left, true}, {"right", scan::Right, true},
    {"pgup", scan::PgUp, true}, {"pgdn", scan::PgDn, true}, {"home", scan::Home, true},
    {"end", scan::End, true},   {"ins", scan::Ins, true},   {"del", scan::Del, true},
};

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
        step.code = static_cast<uint8_t>(scan::F1 + f - 1);
        step.extended = true;
        return true;
    }
    return false;
}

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

// Parses one line into `steps`; an empty string when it is good.
std::string parse_line(std::string_view line, int number, std::vector<ScriptStep>& steps) {
    size_t first = 0;
    while (first < line.size() && is_blank(line[first]))
        ++first;
    if (first == line.size() || line[first] == '#')
        return {};
    std::vector<std::string_view> words = split_words(line);
    std::string command = lower(words[0]);

    ScriptStep base{};
    base.line = number;
    auto add = [&](ScriptStep::Kind kind) -> ScriptStep& {
        steps.push_back(base);
        steps.back().kind = kind;
        return steps.back();
    };

    if (command == "type") {
        // The text is the rest of the line after one blank, taken as it stands.
        size_t start = first + words[0].size();
        if (start < line.size())
            ++start;
        std::string_view text = line.substr(start);
        while (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.empty())
            return "type needs some text";
        for (char c : text) {
            ScriptStep& s = add(ScriptStep::Key);
            s.code = static_cast<uint8_t>(c);
        }
        return {};
    }

    // Everything from a word starting with '#' on is a comment, except a
    // key that is '#' itself.
    size_t count = words.size();
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i][0] == '#' && !(command == "key" && i == 1)) {
            count = i;
            break;
        }
    }
    std::vector<std::string_view> args(words.begin() + 1, words.begin() + static_cast<long>(count));
    auto coordinate = [&](size_t i, int& out) {
        return parse_int(args[i], 0, kMaxCoordinate, out);
    };
    const std::string coordinate_range =
        " (whole numbers 0 to " + std::to_string(kMaxCoordinate) + ")";

    if (command == "key") {
        if (args.size() != 1)
            return "key needs one key: a character or a key name";
        ScriptStep s = base;
        s.kind = ScriptStep::Key;
        if (!parse_key(args[0], s))
            return "unknown key '" + std::string(args[0]) + "'";
        steps.push_back(s);
        return {};
    }
    if (command == "move") {
        ScriptStep s = base;
        s.kind = ScriptStep::Move;
        if (args.size() != 2 || !coordinate(0, s.x) || !coordinate(1, s.y))
            return "move needs x and y" + coordinate_range;
        steps.push_back(s);
        return {};
    }
    if (command == "press" || command == "release") {
        ScriptStep s = base;
        s.kind = command == "press" ? ScriptStep::Press : ScriptStep::Release;
        if (args.size() > 1 || (args.size() == 1 && !parse_button(args[0], s.button)))
            return command + " takes one optional button: left, right or middle";
        steps.push_back(s);
        return {};
    }
    if (command == "click" || command == "drag") {
        size_t points = command == "click" ? 1 : 2;
        int xy[4] = {0, 0, 0, 0};
        uint16_t button = 1;
        bool ok = args.size() == points * 2 || args.size() == points * 2 + 1;
        for (size_t i = 0; ok && i < points * 2; ++i)
            ok = coordinate(i, xy[i]);
        if (ok && args.size() == points * 2 + 1)
            ok = parse_button(args.back(), button);
        if (!ok)
            return command + (points == 1 ? " needs x y" : " needs x1 y1 x2 y2") +
                   coordinate_range + " and an optional button: left, right or middle";
        ScriptStep& m1 = add(ScriptStep::Move);
        m1.x = xy[0];
        m1.y = xy[1];
        add(ScriptStep::Press).button = button;
        if (points == 2) {
            ScriptStep& m2 = add(ScriptStep::Move);
            m2.x = xy[2];
            m2.y = xy[3];
        }
        add(ScriptStep::Release).button = button;
        return {};
    }
    if (command == "snap") {
        if (args.size() != 1)
            return "snap needs one file name";
        add(ScriptStep::Snap).file = std::string(args[0]);
        return {};
    }
    if (command == "wait") {
        int n = 0;
        if (args.size() != 1 || !parse_int(args[0], 1, kMaxWait, n))
            return "wait needs a count from 1 to " + std::to_string(kMaxWait);
        add(ScriptStep::Wait).count = n;
        return {};
    }
    return "unknown command '" + std::string(words[0]) + "'";
}

} // namespace

std::optional<Script> parse_script(std::string_view text, std::string& error) {
    Script script;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        std::string message = parse_line(text.substr(pos, end - pos), number, script.steps);
        if (!message.empty()) {
            error = "line " + std::to_string(number) + ": " + message;
            return std::nullopt;
        }
        pos = end + 1;
    }
    return script;
}

std::optional<Script> load_script(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script " + path;
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        if (static_cast<std::streamsize>(text.size()) > kMaxScriptBytes) {
            error = "the script " + path + " is too large";
            return std::nullopt;
        }
    }
    if (in.bad()) { // a folder opens, but cannot be read
        error = "cannot read the script " + path;
        return std::nullopt;
    }
    std::string message;
    auto script = parse_script(text, message);
    if (!script)
        error = "script " + path + ", " + message;
    return script;
}

const ScriptStep* ScriptPlayer::advance() {
    if (finished())
        return nullptr;
    const ScriptStep& step = script_.steps[next_];
    if (step.kind == ScriptStep::Wait) {
        if (++waited_ >= step.count) {
            waited_ = 0;
            ++next_;
        }
    } else {
        ++next_;
    }
    return &step;
}

} // namespace pc
