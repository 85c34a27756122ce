// A soak of the built huedesk: many scripted sessions of random commands
// (sorts and restores in either case, drags and clicks from anywhere to
// anywhere, raw button sequences with keys typed while a button is held,
// unknown and extended keys, waits), one write in most sessions. A model of
// the program's command loop follows every script step and knows, for each
// position, which entries may stand there: exactly one after a restore or a
// drag of known cells, the entries of equal key after a sort, whose order
// among themselves is free. Sessions end with the quit key, a few by running
// out of script. After each session the files of its write are checked
// against the model of that moment. Under the sanitizer build any error or
// leak shows as a nonzero status or text on standard error.

#include "support.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using kit_test::read_file;
using kit_test::run_program;
using kit_test::TempDir;
using kit_test::write_file;
using kit_test::write_text;
namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = 256;
constexpr int SCREEN_WIDTH = 376;
constexpr int SCREEN_HEIGHT = 564;

using Palette = std::vector<uint8_t>;
using Candidates = std::bitset<ENTRIES>;
// For each position, the entries that may stand there.
using Arrangement = std::vector<Candidates>;

int brightness(const Palette& pal, int e) {
    const int r = pal[3 * e], g = pal[3 * e + 1], b = pal[3 * e + 2];
    return r * r + g * g + b * b;
}
int colour_key(const Palette& pal, int e) {
    return pal[3 * e] * 65536 + pal[3 * e + 1] * 256 + pal[3 * e + 2];
}

// Sorting all 256 entries by a descending key fixes the key of every
// position, whatever the arrangement before; only entries of equal key may
// stand in either order.
template <typename Key> Arrangement sorted_by(const Palette& pal, Key key) {
    std::vector<int> keys(ENTRIES);
    for (int e = 0; e < ENTRIES; ++e)
        keys[e] = key(pal, e);
    std::vector<int> order = keys;
    std::sort(order.begin(), order.end(), std::greater<>());
    Arrangement out(ENTRIES);
    for (int k = 0; k < ENTRIES; ++k)
        for (int e = 0; e < ENTRIES; ++e)
            if (keys[e] == order[k])
                out[k].set(e);
    return out;
}

Arrangement loaded_order() {
    Arrangement out(ENTRIES);
    for (int k = 0; k < ENTRIES; ++k)
        out[k].set(k);
    return out;
}

// The grid cell under a pointer position, -1 outside the grid. The driver
// keeps the pointer within 0..376 and 0..564, which changes no answer.
int which_cell(int x, int y) {
    x = std::min(x, SCREEN_WIDTH);
    y = std::min(y, SCREEN_HEIGHT);
    if (x > 367 || y < 18 || y > 481)
        return -1;
    return x / 23 + 16 * ((y - 18) / 29);
}

// The program's command loop, step by step as the script delivers them.
class Model {
  public:
    explicit Model(const Palette& pal)
        : by_brightness_(sorted_by(pal, brightness)), by_colour_(sorted_by(pal, colour_key)),
          cells_(loaded_order()) {}

    void key(uint8_t code) { queue_.push_back(code); }
    void extended(uint8_t scan) {
        queue_.push_back(0);
        queue_.push_back(scan);
    }
    void move(int x, int y) {
        x_ = x;
        y_ = y;
    }
    void buttons(bool left) { left_ = left; }

    // What the program does between this waiting point and the next.
    void settle() {
        if (dragging_) {
            if (left_)
                return;
            dragging_ = false;
            const int from = which_cell(x0_, y0_);
            const int to = which_cell(x_, y_);
            if (from != -1 && to != -1)
                std::swap(cells_[from], cells_[to]);
        }
        // Keys that wait are all taken before the next waiting point.
        while (!queue_.empty()) {
            command(queue_.front());
            queue_.erase(queue_.begin());
        }
        if (left_) {
            dragging_ = true;
            x0_ = x_;
            y0_ = y_;
        }
    }

    const std::optional<Arrangement>& written() const { return written_; }
    int writes() const { return writes_; }
    bool quit() const { return quit_; }
    bool idle() const { return !dragging_ && queue_.empty() && !left_; }

  private:
    void command(uint8_t ch) {
        if (quit_)
            return;
        switch (ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch) {
        case 'B':
            cells_ = by_brightness_;
            break;
        case 'C':
            cells_ = by_colour_;
            break;
        case 'O':
            cells_ = loaded_order();
            break;
        case 'W':
            written_ = cells_;
            ++writes_;
            break;
        case 'Q':
            quit_ = true;
            break;
        default:
            break;
        }
    }

    Arrangement by_brightness_, by_colour_;
    Arrangement cells_;
    std::vector<uint8_t> queue_;
    int x_ = -1, y_ = -1; // unknown until the first move
    int x0_ = 0, y0_ = 0;
    bool left_ = false;
    bool dragging_ = false;
    bool quit_ = false;
    int writes_ = 0;
    std::optional<Arrangement> written_;
};

struct ExtendedKey {
    const char* name;
    uint8_t scan;
};
// PgDn (51h, 'Q') is left out: it quits.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {"F1", 0x3B},   {"F2", 0x3C},   {"F3", 0x3D},   {"F4", 0x3E},   {"F5", 0x3F},
    {"F6", 0x40},   {"F7", 0x41},   {"F8", 0x42},   {"F9", 0x43},   {"F10", 0x44},
    {"Home", 0x47}, {"Up", 0x48},   {"PgUp", 0x49}, {"Left", 0x4B}, {"Right", 0x4D},
    {"End", 0x4F},  {"Down", 0x50}, {"Ins", 0x52},  {"Del", 0x53},
};

struct NamedKey {
    const char* name;
    uint8_t code;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"Enter", 0x0D}, {"Esc", 0x1B}, {"Space", 0x20}, {"Tab", 0x09}, {"Backspace", 0x08},
};

// Printable keys that are no command (b c o w q in either case are).
const std::string UNKNOWN_KEYS = "0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
                                 "adefghijklmnprstuvxyzADEFGHIJKLMNPRSTUVXYZ";
const std::string SORT_KEYS = "bBcCoO";

// One random session: its script and the model run alongside.
class SessionWriter {
  public:
    SessionWriter(uint32_t seed, const Palette& pal) : rng_(seed), model_(pal) {}

    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    int between(int low, int high) { return low + pick(high - low + 1); }

    // A point anywhere: in the grid, on its edges, elsewhere on the screen,
    // or off the screen.
    std::pair<int, int> point() {
        switch (pick(10)) {
        case 0: {
            static constexpr int xs[] = {0, 22, 23, 345, 366, 367, 368, 375, 376};
            static constexpr int ys[] = {17, 18, 46, 47, 452, 481, 482, 507, 563};
            return {xs[pick(9)], ys[pick(9)]};
        }
        case 1:
            return {between(0, SCREEN_WIDTH - 1), between(0, SCREEN_HEIGHT - 1)};
        case 2:
            return {between(0, 4095), between(0, 4095)};
        default:
            return {between(0, 367), between(18, 481)};
        }
    }

    void line(const std::string& text) {
        script_ += text + "\n";
        ++commands_;
    }

    void key_line(const std::string& word, uint8_t code) {
        line("key " + word);
        step_key(code);
    }

    // Each of these is one waiting point of the program.
    void step_key(uint8_t code) {
        model_.key(code);
        model_.settle();
    }
    void step_extended(uint8_t scan) {
        model_.extended(scan);
        model_.settle();
    }
    void step_move(int x, int y) {
        model_.move(x, y);
        model_.settle();
    }
    void step_left(bool down) {
        model_.buttons(down);
        model_.settle();
    }
    // A right or middle button: the program does not look at it.
    void step_nothing() { model_.settle(); }

    void drag() {
        const auto [x1, y1] = point();
        const auto [x2, y2] = point();
        std::ostringstream text;
        text << "drag " << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2;
        const bool other = pick(12) == 0;
        if (other)
            text << (pick(2) ? " right" : " middle");
        else if (pick(4) == 0)
            text << " left";
        line(text.str());
        step_move(x1, y1);
        other ? step_nothing() : step_left(true);
        step_move(x2, y2);
        other ? step_nothing() : step_left(false);
    }

    void click() {
        const auto [x, y] = point();
        line("click " + std::to_string(x) + " " + std::to_string(y));
        step_move(x, y);
        step_left(true);
        step_left(false);
    }

    // Button down, some moves, keys and waits while it is held, button up.
    void held_drag() {
        const auto [x, y] = point();
        line("move " + std::to_string(x) + " " + std::to_string(y));
        step_move(x, y);
        line("press");
        step_left(true);
        for (int n = pick(4); n > 0; --n) {
            switch (pick(4)) {
            case 0:
            case 1: {
                const auto [mx, my] = point();
                line("move " + std::to_string(mx) + " " + std::to_string(my));
                step_move(mx, my);
                break;
            }
            case 2:
                sort_key();
                break;
            default:
                line("wait 1");
                step_nothing();
                break;
            }
        }
        line(pick(2) ? "release" : "release left");
        step_left(false);
    }

    void sort_key() {
        const char c = SORT_KEYS[pick(static_cast<int>(SORT_KEYS.size()))];
        key_line(std::string(1, c), static_cast<uint8_t>(c));
    }

    void unknown_key() {
        switch (pick(5)) {
        case 0: {
            const NamedKey& k = NAMED_KEYS[pick(static_cast<int>(std::size(NAMED_KEYS)))];
            key_line(k.name, k.code);
            break;
        }
        case 1: {
            // Several keys at once, commands among them, or a byte above 127.
            std::string text;
            if (pick(3) == 0) {
                text = std::string(1, static_cast<char>(between(0x80, 0xFF)));
            } else {
                const std::string pool = UNKNOWN_KEYS + SORT_KEYS;
                for (int n = between(1, 4); n > 0; --n)
                    text += pool[pick(static_cast<int>(pool.size()))];
            }
            line("type " + text);
            for (char c : text)
                step_key(static_cast<uint8_t>(c));
            break;
        }
        default: {
            const char c = UNKNOWN_KEYS[pick(static_cast<int>(UNKNOWN_KEYS.size()))];
            key_line(std::string(1, c), static_cast<uint8_t>(c));
            break;
        }
        }
    }

    void extended_key() {
        const ExtendedKey& k = EXTENDED_KEYS[pick(static_cast<int>(std::size(EXTENDED_KEYS)))];
        line(std::string("key ") + k.name);
        step_extended(k.scan);
    }

    void write() {
        const char c = pick(2) ? 'w' : 'W';
        key_line(std::string(1, c), static_cast<uint8_t>(c));
    }

    void random_command() {
        const int roll = pick(100);
        if (roll < 25)
            sort_key();
        else if (roll < 55)
            drag();
        else if (roll < 60)
            click();
        else if (roll < 68)
            held_drag();
        else if (roll < 83)
            unknown_key();
        else if (roll < 94)
            extended_key();
        else if (roll < 97) {
            line("wait " + std::to_string(between(1, 5)));
            step_nothing();
        } else {
            const auto [x, y] = point();
            line("move " + std::to_string(x) + " " + std::to_string(y));
            step_move(x, y);
        }
    }

    // `length` random commands, the write (if any) at `write_at`, then the
    // quit key, or else the end of the script, which ends the program as
    // Ctrl-Break does. A snapshot after the quit would show that the quit
    // was not taken.
    void session(int length, int write_at, bool quit) {
        for (int i = 0; i < length; ++i) {
            if (i == write_at)
                write();
            random_command();
        }
        if (write_at == length)
            write();
        if (quit) {
            script_ += "key q\nsnap late.png\n";
            step_key('q');
        }
    }

    const std::string& script() const { return script_; }
    int commands() const { return commands_; }
    const Model& model() const { return model_; }

  private:
    std::mt19937 rng_;
    Model model_;
    std::string script_;
    int commands_ = 0;
};

std::string text_of(const fs::path& file) {
    const auto bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

// The arrangement a difference file describes; nothing when a line is not
// "k e" with k rising, k and e in 0..255, k != e, ended by CR LF.
std::optional<std::vector<int>> read_difference(const std::string& text, std::string& why) {
    std::vector<int> index(ENTRIES);
    for (int k = 0; k < ENTRIES; ++k)
        index[k] = k;
    size_t at = 0;
    int last = -1;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            why = "a line without CR LF at byte " + std::to_string(at);
            return std::nullopt;
        }
        const std::string line = text.substr(at, end - at);
        int k = -1, e = -1;
        char rest = 0;
        if (std::sscanf(line.c_str(), "%d %d%c", &k, &e, &rest) != 2 || k <= last || k >= ENTRIES ||
            e < 0 || e >= ENTRIES || k == e) {
            why = "bad line '" + line + "'";
            return std::nullopt;
        }
        index[k] = e;
        last = k;
        at = end + 2;
    }
    return index;
}

// Checks the two files of a write against the loaded palette and the
// arrangement the model expects; an empty string when they agree.
std::string check_write(const Palette& loaded, const Arrangement& expected, const fs::path& newpal,
                        const fs::path& dif) {
    if (!fs::exists(newpal) || !fs::exists(dif))
        return "the files of the write are missing";
    const std::string text = text_of(dif);
    std::string why;
    const auto index = read_difference(text, why);
    if (!index)
        return "difference file: " + why;

    std::string again;
    for (int k = 0; k < ENTRIES; ++k)
        if ((*index)[k] != k)
            again += std::to_string(k) + " " + std::to_string((*index)[k]) + "\r\n";
    if (again != text)
        return "the difference file is not in its plain form";

    std::vector<int> sorted = *index;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < ENTRIES; ++k)
        if (sorted[k] != k)
            return "the difference file is not a permutation";

    const auto pal = read_file(newpal);
    if (pal.size() != 768)
        return "new palette of " + std::to_string(pal.size()) + " bytes";
    for (int k = 0; k < ENTRIES; ++k) {
        const int e = (*index)[k];
        if (!expected[k].test(static_cast<size_t>(e)))
            return "position " + std::to_string(k) + " holds entry " + std::to_string(e) +
                   ", which the commands cannot have put there";
        for (int c = 0; c < 3; ++c)
            if (pal[3 * k + c] != loaded[3 * e + c])
                return "position " + std::to_string(k) + " of the new palette is not entry " +
                       std::to_string(e);
    }
    return {};
}

// Distinct entries, exact duplicates, and entries of equal brightness but
// different colour (the same components in another order), with bytes after
// the palette that must not be carried over.
Palette generated_palette() {
    Palette pal(800, 0xA5);
    for (int e = 0; e < ENTRIES; ++e) {
        int r = (e * 37 + 11) % 64, g = (e * 11 + 5) % 64, b = (e * 3 + 7) % 64;
        if (e % 16 == 5)
            r = g = b = 21; // one grey, many times
        if (e % 16 == 9) {
            r = (e / 16) * 4; // then its components rotated
            g = 63 - r;
            b = 17;
        }
        if (e % 16 == 10) {
            r = 17;
            g = ((e - 1) / 16) * 4;
            b = 63 - g;
        }
        pal[3 * e] = static_cast<uint8_t>(r);
        pal[3 * e + 1] = static_cast<uint8_t>(g);
        pal[3 * e + 2] = static_cast<uint8_t>(b);
    }
    return pal;
}

struct Shard {
    const char* name;
    bool sunset;   // the sample picture's palette, else the generated one
    uint32_t seed; // of the first session
    int sessions;
};

void PrintTo(const Shard& shard, std::ostream* out) {
    *out << shard.name;
}

class HuedeskSoak : public ::testing::TestWithParam<Shard> {};

constexpr int SHORTEST = 60;
constexpr int LONGEST = 100;

} // namespace

TEST_P(HuedeskSoak, EveryWriteAgreesWithTheCommands) {
    const Shard& shard = GetParam();
    TempDir dir;
    std::string input;
    if (shard.sunset) {
        fs::copy_file(kit_test::source("sample/SUNSET.PCX"), dir / "SUNSET.PCX");
        const auto r = run_program("huegrab", {"SUNSET"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.errors;
        fs::remove(dir / "SUNSET.PCX");
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            ASSERT_TRUE(input.empty()) << "huegrab made more than one file";
            input = entry.path().filename().string();
        }
    } else {
        input = "GEN.PAL";
        write_file(dir / input, generated_palette());
    }
    ASSERT_FALSE(input.empty());
    const Palette file = read_file(dir / input);
    ASSERT_GE(file.size(), 768u);
    const Palette loaded(file.begin(), file.begin() + 768);
    const fs::path newpal = dir / ("NEWPAL" + fs::path(input).extension().string());
    const fs::path dif = dir / "NEWPAL.dif";

    int commands = 0, writes = 0;
    for (int s = 0; s < shard.sessions; ++s) {
        const uint32_t seed = shard.seed + static_cast<uint32_t>(s);
        SessionWriter session(seed, loaded);
        const int length = session.between(SHORTEST, LONGEST);
        // Most sessions write once, some right at the start, some never.
        int write_at = session.between(0, length);
        if (s % 10 == 3)
            write_at = 0;
        if (s % 10 == 7)
            write_at = -1;
        const bool quit = s % 10 != 5;
        session.session(length, write_at, quit);
        const Model& model = session.model();
        ASSERT_TRUE(model.quit() == quit && model.idle())
            << "session " << seed << ": model out of step";
        ASSERT_EQ(model.writes(), write_at < 0 ? 0 : 1);

        fs::remove(newpal);
        fs::remove(dif);
        write_text(dir / "session.script", session.script());
        const auto r =
            run_program("huedesk", {input}, dir.path(), {{"PC_SCRIPT", "session.script"}});
        const std::string where = std::string(shard.name) + " session seed " +
                                  std::to_string(seed) + ", script:\n" + session.script();
        ASSERT_EQ(r.status, 0) << r.errors << where;
        ASSERT_EQ(r.errors, "") << where;
        ASSERT_EQ(r.output, "") << where;
        ASSERT_FALSE(fs::exists(dir / "late.png")) << "the quit was not taken; " << where;
        ASSERT_EQ(read_file(dir / input), file) << "the input changed; " << where;
        if (model.written()) {
            const std::string fault = check_write(loaded, *model.written(), newpal, dif);
            ASSERT_EQ(fault, "") << where;
            ++writes;
        } else {
            ASSERT_FALSE(fs::exists(newpal) || fs::exists(dif))
                << "files without a write; " << where;
        }
        commands += session.commands();
    }
    // The four shards together make more than 10,000 commands.
    EXPECT_GE(commands, 2500);
    EXPECT_GE(writes, shard.sessions * 8 / 10);
    std::printf("%s: %d sessions, %d commands, %d writes checked\n", shard.name, shard.sessions,
                commands, writes);
}

INSTANTIATE_TEST_SUITE_P(
    Shards, HuedeskSoak,
    ::testing::Values(Shard{"Sunset1", true, 1000, 50}, Shard{"Sunset2", true, 2000, 50},
                      Shard{"Generated1", false, 3000, 50}, Shard{"Generated2", false, 4000, 50}),
    [](const ::testing::TestParamInfo<Shard>& info) { return std::string(info.param.name); });
