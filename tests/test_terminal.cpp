// The terminal display through a pseudo-terminal: the back end driven
// in-process with the pty as its output, and the viewer run in one. What it
// writes is played on a small model of a terminal, so the tests look at the
// colours of the cells as a terminal would show them.
#include "bios/video_bios.h"
#include "dos/console.h"
#include "dos/mouse_driver.h"
#include "ggr.h"
#include "host/display_terminal.h"
#include "host/stdin_keys.h"
#include "input.h"
#include "pace.h"
#include "pc_host.h"
#include "screen.h"
#include "support.h"
#include "vga/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace kit_test;

// POSIX has the program declare this itself; start_viewer reads it to build the child's
// environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// The upper half block, U+2580, in UTF-8. The foreground colours its upper half and the background
// the lower one, so a cell shows two pixels, one above the other.
constexpr char kUpperHalf[] = "\xE2\x96\x80";
// Colours reset, cursor shown, alternate screen left. Tests compare it byte for byte, so the order
// matters as well.
constexpr char kRestore[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Must be a text that neither the display nor the viewer writes, or drain would stop too early.
constexpr char kMarker[] = "<<end of output>>";

// ---- A terminal model ---------------------------------------------------------------

// A cell's colour: 0x00RRGGBB for 24-bit, else one of these tags with the
// colour's number: a 256-colour palette index, or a basic colour 0 to 7.
constexpr uint32_t kIndexed = 0x01000000, kBasic = 0x02000000;

// `drawn` tells a cell painted black from one that was not touched. A clear puts a cell back to
// this state.
struct ScreenCell {
    bool drawn = false;
    uint32_t fg = 0, bg = 0;
};

// Plays what the back end writes: cursor moves, colours, clears, the
// alternate screen and cursor switches, half blocks and plain text. Anything
// else is recorded as unexpected.
class Screen {
  public:
    // The cast comes before the product, so the number of cells is worked out in size_t.
    Screen(int columns, int rows)
        : columns(columns), rows(rows), cells(static_cast<size_t>(columns) * rows) {}

    // Looks at the first byte of each item and lets escape or block return the index behind what
    // it used up. No half sequence is kept between calls: one cut off at the end counts as
    // unexpected. A test that polls a growing buffer therefore replays all of it on a new Screen.
    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            // The half block starts with 0xE2, so it is tested before plain text. Any other byte
            // outside the printable range ends in `unexpected`, whether char is signed or not.
            // Plain text does not move the model's cursor.
            if (bytes[i] == '\x1b')
                i = escape(bytes, i);
            else if (bytes.compare(i, 3, kUpperHalf) == 0)
                i = block(i);
            else if (bytes[i] == '\r' || bytes[i] == '\n' || (bytes[i] >= ' ' && bytes[i] < 0x7F))
                ++i; // text of the program, on the normal screen
            else
                unexpected += bytes.substr(i++, 1);
        }
    }

    // Cells are stored row by row. There is no range check, so callers stay inside columns and
    // rows.
    const ScreenCell& at(int column, int row) const {
        return cells[static_cast<size_t>(row) * columns + column];
    }

    // The rectangle of drawn cells: left, top, width, height (0 when none).
    void drawn_box(int& left, int& top, int& width, int& height) const {
        // The box starts inside out and grows with each drawn cell. Columns 36 to 43 give a width
        // of 43 - 36 + 1 = 8. If nothing is drawn, x1 and y1 stay -1: width and height are 0,
        // while left and top hold columns and rows.
        int x0 = columns, y0 = rows, x1 = -1, y1 = -1;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                if (at(x, y).drawn) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        left = x0, top = y0, width = x1 < 0 ? 0 : x1 - x0 + 1, height = y1 < 0 ? 0 : y1 - y0 + 1;
    }
    // Compared with width times height of the drawn box, this shows whether the box has holes.
    int drawn_count() const {
        int n = 0;
        for (auto& c : cells)
            n += c.drawn;
        return n;
    }

    int columns, rows;
    std::vector<ScreenCell> cells;
    // The cursor, counted from 0, although the sequences count from 1.
    int row = 0, column = 0;
    uint32_t fg = 0, bg = 0;
    // False at the start and after a reset; a block drawn before both are set is reported.
    bool fg_set = false, bg_set = false;
    bool alternate = false, cursor_hidden = false;
    // These count what was sent, not what changed on the screen, so tests can tell how sparing the
    // output was.
    int cursor_moves = 0, foregrounds = 0, backgrounds = 0, blocks = 0, clears = 0;
    int outside = 0; // blocks written off the screen
    std::string unexpected;

  private:
    // A colour that is already set counts again, which is how a needless repeat shows up in the
    // tests.
    void set_colour(bool foreground, uint32_t colour) {
        if (foreground)
            fg = colour, fg_set = true, ++foregrounds;
        else
            bg = colour, bg_set = true, ++backgrounds;
    }

    size_t block(size_t i) {
        ++blocks;
        if (!fg_set || !bg_set)
            unexpected += "[block without colours]";
        // A block off the screen is counted but not stored, which keeps the index inside `cells`.
        if (row >= 0 && row < rows && column >= 0 && column < columns)
            cells[static_cast<size_t>(row) * columns + column] = {true, fg, bg};
        else
            ++outside;
        // The column moves on without wrapping, so a row that is too long shows up in `outside`
        // and does not run on into the next row.
        ++column;
        return i + 3;
    }

    // Reads ESC [, a possible ?, numbers split by semicolons and a final byte, then acts on the
    // final byte. ESC[38;2;255;0;0m gives the numbers 38, 2, 255, 0, 0 and the final byte m.
    // Returns the index behind the sequence.
    size_t escape(const std::string& s, size_t i) {
        size_t start = i;
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            unexpected += s.substr(i, 2);
            // This may point one past the end when ESC is the last byte; the loop in feed stops
            // there too.
            return i + 2;
        }
        i += 2;
        bool private_mode = i < s.size() && s[i] == '?';
        if (private_mode)
            ++i;
        // The list starts with a 0, so a missing number reads as 0 and ESC[m is treated like
        // ESC[0m.
        std::vector<int> numbers{0};
        bool any = false;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c >= '0' && c <= '9') {
                numbers.back() = numbers.back() * 10 + (c - '0');
                any = true;
            } else if (c == ';') {
                numbers.push_back(0);
            } else {
                break;
            }
        }
        // The bytes ended before a final byte came.
        if (i >= s.size()) {
            unexpected += s.substr(start);
            return i;
        }
        char final_byte = s[i++];
        std::string sequence = s.substr(start, i - start);
        if (private_mode && (final_byte == 'h' || final_byte == 'l') && numbers.size() == 1) {
            // h switches a mode on and l switches it off. Mode 25 is the visible cursor, so l is
            // what hides it.
            if (numbers[0] == 1049)
                alternate = final_byte == 'h';
            else if (numbers[0] == 25)
                cursor_hidden = final_byte == 'l';
            else
                unexpected += sequence;
        } else if (final_byte == 'H' && numbers.size() == 2) {
            // Positions count from 1, and 0 means 1 as well: ESC[1;5H becomes row 0, column 4.
            row = std::max(numbers[0], 1) - 1;
            column = std::max(numbers[1], 1) - 1;
            ++cursor_moves;
        } else if (final_byte == 'J' && numbers.size() == 1 && numbers[0] == 2) {
            // A clear empties the cells and leaves the cursor and the current colours alone.
            for (auto& c : cells)
                c = {};
            ++clears;
        } else if (final_byte == 'm' && (!any || (numbers.size() == 1 && numbers[0] == 0))) {
            fg_set = bg_set = false;
        } else if (final_byte == 'm' && numbers.size() == 3 && numbers[1] == 5 &&
                   (numbers[0] == 38 || numbers[0] == 48) && numbers[2] < 256) {
            // 38 is the foreground and 48 the background. The tag keeps palette colour 196 apart
            // from the 24-bit colour 0x0000C4.
            set_colour(numbers[0] == 38, kIndexed | static_cast<uint32_t>(numbers[2]));
        } else if (final_byte == 'm' && numbers.size() == 1 &&
                   ((numbers[0] >= 30 && numbers[0] <= 37) ||
                    (numbers[0] >= 40 && numbers[0] <= 47))) {
            // The last digit is the colour: 36 and 46 both stand for colour 6, as foreground and
            // background.
            set_colour(numbers[0] < 40, kBasic | static_cast<uint32_t>(numbers[0] % 10));
        } else if (final_byte == 'm' && numbers.size() == 5 && numbers[1] == 2 &&
                   (numbers[0] == 38 || numbers[0] == 48)) {
            // Red comes first: 85, 170, 255 are packed into 0x55AAFF.
            uint32_t rgb = 0;
            for (int k = 2; k < 5; ++k) {
                if (numbers[k] > 255)
                    unexpected += sequence;
                rgb = rgb << 8 | static_cast<uint32_t>(numbers[k] & 0xFF);
            }
            set_colour(numbers[0] == 38, rgb);
        } else {
            unexpected += sequence;
        }
        return i;
    }
};

// ---- Pseudo-terminals ---------------------------------------------------------------

// A pseudo-terminal whose master side is read all the time on a thread, so
// that a large picture never blocks its writer.
class Pty {
  public:
    // The thread starts last, once `master` is open, because collect reads from it at once. When
    // openpty fails no thread exists yet, so the exception leaves nothing running.
    Pty(int columns, int rows) {
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        reader_ = std::thread([this] { collect(); });
    }
    // The thread is joined before the descriptors are closed; otherwise it could poll a number
    // that has been closed or given to another file. The 20 ms limit of its poll keeps the wait
    // short.
    ~Pty() {
        stop_ = true;
        reader_.join();
        close(master);
        close(slave);
    }
    // The thread holds `this` and the object owns two descriptors, so a copy would close them
    // twice.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void resize(int columns, int rows) {
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        // Both sides share one size, so the display sees the new one when it asks on the slave.
        ioctl(master, TIOCSWINSZ, &size);
    }

    // Waits up to 10 s until what came so far satisfies `done`.
    bool wait_for(const std::function<bool(const std::string&)>& done) {
        std::unique_lock lock(mutex_);
        // `done` gets everything in the buffer, not just the newest part, and is tried once before
        // any waiting. It runs with the lock held, so it must not call take or drain.
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return done(buffer_); });
    }

    // What came since the last take.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(buffer_, {});
    }

    // Everything written to the slave so far: a marker is written behind it
    // and awaited, so nothing depends on timing.
    std::string drain() {
        // Bytes pass through the pty in order, so once the marker has arrived, everything written
        // before it has arrived too.
        EXPECT_EQ(write(slave, kMarker, sizeof kMarker - 1),
                  static_cast<ssize_t>(sizeof kMarker - 1));
        EXPECT_TRUE(wait_for([](const std::string& b) { return b.find(kMarker) != b.npos; }))
            << "the marker never came back";
        std::lock_guard lock(mutex_);
        // If the marker did not come, find gives npos and min turns that into the buffer's size:
        // all the text is returned and removed. The -1 in these lines leaves out the literal's
        // closing zero byte.
        size_t at = std::min(buffer_.find(kMarker), buffer_.size());
        std::string got = buffer_.substr(0, at);
        buffer_.erase(0, std::min(buffer_.size(), at + sizeof kMarker - 1));
        return got;
    }

    // The two ends are open to the tests: keys are typed into `master`, and the display writes to
    // `slave`.
    int master = -1, slave = -1;

  private:
    void collect() {
        char chunk[65536];
        while (!stop_) {
            struct pollfd pfd = {master, POLLIN, 0};
            // The time limit lets the loop look at stop_ even when nothing is written.
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            ssize_t n = read(master, chunk, sizeof chunk);
            // A read that gives nothing is tried again after a pause, so the loop does not spin.
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Locked for the append alone and not during the read, so a waiting test can look at
            // the buffer meanwhile.
            std::lock_guard lock(mutex_);
            buffer_.append(chunk, static_cast<size_t>(n));
            arrived_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string buffer_;
    std::atomic<bool> stop_{false};
    // Declared last, so the mutex, the buffer and the flag exist before the thread can use them.
    std::thread reader_;
};

// A frame whose every pixel has its own colour.
pc::Frame distinct_frame(int width, int height) {
    // Red depends on the column and green on the row. The odd factors 29 and 37 keep them from
    // repeating within 256 columns or rows, so a shifted or swapped pixel is noticed. Pixel (0, 0)
    // has red 7, green 3 and blue 100.
    pc::Frame f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.pixels.push_back(static_cast<uint32_t>(((x * 29 + 7) & 0xFF) << 16 |
                                                     ((y * 37 + 3) & 0xFF) << 8 |
                                                     ((x * 5 + y * 11 + 100) & 0xFF)));
    return f;
}

pc::Frame plain_frame(int width, int height, uint32_t colour) {
    pc::Frame f;
    f.width = width;
    f.height = height;
    f.pixels.assign(static_cast<size_t>(width) * height, colour);
    return f;
}

// The display's input goes nowhere: the terminal's keys come from standard input.
struct NoInput final : pc::HostInput {
    void key(uint8_t) override { ++calls; }
    void extended_key(uint8_t) override { ++calls; }
    void pointer(int, int, uint16_t) override { ++calls; }
    void screenshot() override { ++calls; }
    int calls = 0;
};

// A display of this process writing to a pty. `display` is declared after `pty` and so is
// destroyed first, while the slave is still open for the bytes that restore the terminal.
struct InProcess {
    // An interval of 0 lifts the limit on updates, so that a test sees the output of each present
    // at once.
    explicit InProcess(int columns, int rows, int interval_ms = 0) : pty(columns, rows) {
        struct termios raw;
        tcgetattr(pty.slave, &raw);
        // Raw mode stops the terminal driver from changing newlines on the way out, so the master
        // reads the bytes as they were written.
        cfmakeraw(&raw);
        tcsetattr(pty.slave, TCSANOW, &raw);
        pc::TerminalOptions options;
        options.fd = pty.slave;
        options.min_interval_ms = interval_ms;
        display = pc::make_terminal_display(options);
    }
    // Plays what was written since the last call on a fresh screen model.
    Screen output() {
        // The model takes the size the terminal has now, and it starts empty: the drawn cells are
        // those written since the last call, not the whole picture.
        Screen s(columns(), rows());
        s.feed(pty.drain());
        return s;
    }
    int columns() const {
        struct winsize size {};
        ioctl(pty.master, TIOCGWINSZ, &size);
        return size.ws_col;
    }
    int rows() const {
        struct winsize size {};
        ioctl(pty.master, TIOCGWINSZ, &size);
        return size.ws_row;
    }
    Pty pty;
    std::unique_ptr<pc::Display> display;
    NoInput input;
};

// Every cell of the picture at (left, top) shows pixel rows 2r and 2r+1 of a
// frame that is drawn one to one.
void expect_cells_show(const Screen& s, const pc::Frame& f, int left, int top) {
    // The rows are rounded up: 3 pixel rows need 2 cell rows, and the missing lower half is
    // expected to be black.
    for (int r = 0; r < (f.height + 1) / 2; ++r)
        for (int x = 0; x < f.width; ++x) {
            const ScreenCell& c = s.at(left + x, top + r);
            ASSERT_TRUE(c.drawn) << "cell " << x << "," << r;
            EXPECT_EQ(c.fg, f.at(x, 2 * r)) << "cell " << x << "," << r;
            EXPECT_EQ(c.bg, 2 * r + 1 < f.height ? f.at(x, 2 * r + 1) : 0u)
                << "cell " << x << "," << r;
        }
}

// ---- The back end in-process --------------------------------------------------------

TEST(TerminalDisplay, EachCellShowsTwoPixelRowsInTheirColours) {
    InProcess t(80, 24);
    pc::Frame f = distinct_frame(8, 6); // already 4:3: one cell column a pixel, 3 rows
    t.display->present(f);
    EXPECT_TRUE(t.display->shown());
    Screen s = t.output();
    EXPECT_EQ(s.unexpected, "");
    EXPECT_TRUE(s.alternate);
    EXPECT_TRUE(s.cursor_hidden);
    int left, top, width, height;
    s.drawn_box(left, top, width, height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 3);
    // 36 columns to the left of the picture and 10 rows above it; an odd remainder goes to the
    // right or the bottom.
    EXPECT_EQ(left, (80 - 8) / 2); // centred
    EXPECT_EQ(top, (24 - 3) / 2);
    EXPECT_EQ(s.drawn_count(), 24);
    expect_cells_show(s, f, left, top);
    // One cursor move a row: the cells of a row follow each other.
    EXPECT_EQ(s.cursor_moves, 3);

    // An odd number of rows leaves the lower half of the last row black.
    InProcess odd(80, 24);
    pc::Frame g = distinct_frame(4, 3);
    odd.display->present(g);
    Screen so = odd.output();
    so.drawn_box(left, top, width, height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    expect_cells_show(so, g, left, top);
}

TEST(TerminalDisplay, WritesOnlyWhatChanged) {
    InProcess t(80, 24);
    pc::Frame f = distinct_frame(8, 6);
    t.display->present(f);
    Screen first = t.output();
    int left, top, width, height;
    first.drawn_box(left, top, width, height);

    // The same frame again, many times: not a byte.
    for (int i = 0; i < 10; ++i)
        t.display->present(f);
    // Drain waits for its marker, so an empty result means that nothing was written, not that it
    // is still on its way.
    EXPECT_EQ(t.pty.drain(), "");

    // One pixel: that cell and nothing else, its colours set once.
    f.pixels[static_cast<size_t>(3) * f.width + 5] = 0x123456; // lower half of cell (5, 1)
    t.display->present(f);
    std::string bytes = t.pty.drain();
    // A new model has no colours set, so an update that leaned on the colours of the one before
    // would be reported in `unexpected`.
    Screen s(80, 24);
    s.feed(bytes);
    EXPECT_EQ(s.unexpected, "");
    EXPECT_EQ(s.blocks, 1);
    // Pixel row 3 is the lower half of cell row 1. The cell is written whole, with its unchanged
    // upper colour.
    EXPECT_EQ(s.cursor_moves, 1);
    EXPECT_EQ(s.drawn_count(), 1);
    EXPECT_TRUE(s.at(left + 5, top + 1).drawn);
    EXPECT_EQ(s.at(left + 5, top + 1).fg, f.at(5, 2));
    EXPECT_EQ(s.at(left + 5, top + 1).bg, 0x123456u);
    EXPECT_LE(s.foregrounds + s.backgrounds, 2);
    EXPECT_EQ(s.clears, 0);

    // Two neighbours in one row: one cursor move; same colours: set once.
    f.pixels[static_cast<size_t>(0) * f.width + 2] = 0xABCDEF;
    f.pixels[static_cast<size_t>(1) * f.width + 2] = 0x010203;
    f.pixels[static_cast<size_t>(0) * f.width + 3] = 0xABCDEF;
    f.pixels[static_cast<size_t>(1) * f.width + 3] = 0x010203;
    // Pixel rows 0 and 1 make up one cell row, so the four changed pixels are two equal cells side
    // by side.
    t.display->present(f);
    Screen pair(80, 24);
    pair.feed(t.pty.drain());
    EXPECT_EQ(pair.blocks, 2);
    EXPECT_EQ(pair.cursor_moves, 1);
    EXPECT_EQ(pair.foregrounds, 1);
    EXPECT_EQ(pair.backgrounds, 1);
    EXPECT_EQ(pair.at(left + 3, top).fg, 0xABCDEFu);
    EXPECT_EQ(pair.at(left + 3, top).bg, 0x010203u);
}

TEST(TerminalDisplay, UniformPictureSetsItsColoursOnce) {
    InProcess t(40, 12);
    t.display->present(plain_frame(320, 200, 0x204080));
    Screen s = t.output();
    EXPECT_EQ(s.unexpected, "");
    EXPECT_EQ(s.foregrounds, 1);
    EXPECT_EQ(s.backgrounds, 1);
    // The picture is as high as the terminal but narrower, 32 of 40 columns, so each row needs its
    // own move to the left edge.
    EXPECT_EQ(s.cursor_moves, s.rows); // a row each
    for (auto& c : s.cells)
        if (c.drawn) {
            EXPECT_EQ(c.fg, 0x204080u);
            EXPECT_EQ(c.bg, 0x204080u);
        }
}

TEST(TerminalDisplay, ShrinksToTheTerminalIn4To3) {
    // The picture is shown as 4:3 whatever the frame's own proportions, with half a cell taken as
    // square. Three limits apply: the columns, twice the rows, and the picture's natural size.
    // With 12 rows there are 24 half rows, and 24 x 4/3 = 32 columns.
    struct Case {
        int frame_width, frame_height, columns, rows;
        int width, cell_rows; // expected picture in cells
    };
    const Case cases[] = {
        {320, 200, 40, 12, 32, 12},     // height bound: 24 half rows, 32 columns
        {320, 200, 80, 24, 64, 24},     //
        {320, 200, 200, 60, 160, 60},   // the natural 320 x 240 does not fit
        {320, 200, 400, 130, 320, 120}, // fits: not enlarged past one column a pixel
        {376, 564, 80, 24, 64, 24},     // the palette screen, tall frame shown 4:3
        {320, 240, 30, 40, 30, 12},     // width bound: 30 x 22.5 -> 23 half rows
        {16, 12, 8, 3, 8, 3},           //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + " in " +
                     std::to_string(c.columns) + "x" + std::to_string(c.rows));
        InProcess t(c.columns, c.rows);
        t.display->present(distinct_frame(c.frame_width, c.frame_height));
        Screen s = t.output();
        EXPECT_EQ(s.unexpected, "");
        EXPECT_EQ(s.outside, 0);
        int left, top, width, height;
        s.drawn_box(left, top, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.cell_rows);
        // As many drawn cells as the box holds means no gaps; the same number of blocks means no
        // cell was written twice.
        EXPECT_EQ(s.drawn_count(), width * height);
        EXPECT_EQ(s.blocks, width * height); // each cell once
        EXPECT_EQ(left, (c.columns - width) / 2);
        EXPECT_EQ(top, (c.rows - height) / 2);
    }
}

TEST(TerminalDisplay, ShrinkingAveragesThePixelsUnderACell) {
    // 16 x 12 in 8 x 3 cells: every half cell is the mean of 2 x 2 pixels.
    InProcess t(8, 3);
    pc::Frame f = plain_frame(16, 12, 0);
    // A chequered pattern: each 2 x 2 square has two black and two coloured pixels, so the mean of
    // 200, 100, 50 is 100, 50, 25, which is 0x643219.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 2)
                f.pixels[static_cast<size_t>(y) * 16 + x] = 0xC86432;   // 200, 100, 50
    // With 16 pixels a row, the indices 16 and 17 are the first two pixels of the second row.
    f.pixels[0] = f.pixels[1] = f.pixels[16] = f.pixels[17] = 0xFFFFFF; // one white 2 x 2
    t.display->present(f);
    Screen s = t.output();
    ASSERT_EQ(s.drawn_count(), 24);
    EXPECT_EQ(s.at(0, 0).fg, 0xFFFFFFu);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 8; ++x) {
            if (x > 0 || r > 0) {
                EXPECT_EQ(s.at(x, r).fg, 0x643219u) << x << "," << r; // 100, 50, 25
            }
            EXPECT_EQ(s.at(x, r).bg, 0x643219u) << x << "," << r;
        }
    // The capture has one pixel for each half cell: 8 columns and 3 cell rows give 8 x 6.
    pc::Frame shown;
    ASSERT_TRUE(t.display->capture(shown));
    EXPECT_EQ(shown.width, 8);
    EXPECT_EQ(shown.height, 6);
    EXPECT_EQ(shown.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(shown.at(7, 5), 0x643219u);
}

TEST(TerminalDisplay, FollowsAChangeOfTerminalSize) {
    InProcess t(40, 12);
    pc::Frame f = plain_frame(320, 200, 0x00FF00);
    t.display->present(f);
    t.output();
    t.pty.resize(20, 6);
    // Noticed by the pump, at most a quarter second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No new frame is presented: the pump redraws the last one by itself.
    EXPECT_EQ(t.display->pump(t.input), pc::Display::Pumped::Nothing);
    Screen s = t.output();
    // One clear removes what is left of the larger picture.
    EXPECT_EQ(s.clears, 1);
    EXPECT_EQ(s.outside, 0);
    int left, top, width, height;
    s.drawn_box(left, top, width, height);
    // 6 rows are 12 half rows, and 12 x 4/3 = 16 columns.
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 6);
}

TEST(TerminalDisplay, AtMostOneUpdateAnInterval) {
    InProcess t(80, 24, 150);
    pc::Frame f = distinct_frame(8, 6);
    t.display->present(f);
    EXPECT_GT(t.output().blocks, 0);
    f.pixels[0] = 0xFFFFFF;
    t.display->present(f); // too soon: kept for later
    t.display->pump(t.input);
    EXPECT_EQ(t.pty.drain(), "");
    // Longer than the interval of 150 ms, so the change that was held back is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.display->pump(t.input); // due now
    Screen s = t.output();
    // The held frame is still compared with what the terminal shows, so one changed pixel costs
    // one cell.
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.drawn_count(), 1);
}

TEST(TerminalDisplay, HideRestoresTheTerminalAndShowingAgainRedrawsAll) {
    InProcess t(80, 24);
    pc::Frame f = distinct_frame(8, 6);
    t.display->present(f);
    t.output();
    t.display->hide();
    EXPECT_FALSE(t.display->shown());
    pc::Frame none;
    EXPECT_FALSE(t.display->capture(none));
    // The exact text shows that hiding writes the restoring sequence and nothing else.
    EXPECT_EQ(t.pty.drain(), kRestore);
    t.display->hide(); // once only
    EXPECT_EQ(t.pty.drain(), "");

    t.display->present(f);
    Screen s = t.output();
    EXPECT_TRUE(s.alternate);
    // All 24 cells come again although the frame is the same: hiding also forgets what had been
    // drawn.
    EXPECT_EQ(s.drawn_count(), 24);

    // Going away while shown puts the terminal back too.
    t.display.reset();
    EXPECT_EQ(t.pty.drain(), kRestore);
}

TEST(TerminalDisplay, EndOfStandardInputClosesLikeAWindow) {
    // `at_wait` is the outcome expected from the wait. The other fields say whether a script gives
    // the keys, whether a key is queued already, and whether a picture is up.
    struct Case {
        bool scripted, queued_key, graphics;
        pc::Input::Outcome at_wait;
    };
    // In text mode the wait decides; with a picture up the pump sees it too,
    // keys still queued are read first, and a script's keys do not hang on
    // standard input.
    const Case cases[] = {
        {false, false, false, pc::Input::Outcome::Ended},
        {false, false, true, pc::Input::Outcome::Ended},
        {false, true, true, pc::Input::Outcome::Nothing},
        {true, false, true, pc::Input::Outcome::Input},
    };
    for (const Case& c : cases) {
        Pty pty(80, 24);
        pc::TerminalOptions options;
        options.fd = pty.slave;
        pc::Settings settings;
        settings.display = pc::DisplayKind::Headless;
        pc::Vga vga(pc::Clock::Virtual);
        pc::Console console;
        // From here on, keys can come from the console's queue or the script alone.
        pc::StdinKeys ended(false); // no source of keys left
        pc::MouseDriver mouse(false);
        pc::Screen screen(settings, vga, pc::make_terminal_display(options));
        std::optional<pc::ScriptPlayer> script;
        if (c.scripted) {
            std::string error;
            // The script is a literal known to parse, so the result is used without a check.
            script.emplace(*pc::parse_script("key a\n", error));
        }
        pc::Input input(console, ended, mouse, screen, std::move(script));
        pc::Pace pace(input, screen, false);
        REGS regs{};
        SREGS segs{nullptr, nullptr};
        // Function 0 of the video BIOS sets a mode: 13h is 320 x 200 graphics, 3 is colour text.
        regs.x.ax = c.graphics ? 0x0013 : 0x0003;
        pc::video_bios(vga, settings, regs, segs);
        // The display gets a frame here and not when the mode is set, so this has to come before
        // shown() is asked.
        screen.present_at_retrace();
        ASSERT_EQ(screen.display().shown(), c.graphics);
        if (c.queued_key)
            console.push_key('q');
        // A queued key gives Nothing, not Ended: the program still has that key to read. With a
        // script the outcome is Input, although standard input is at its end.
        EXPECT_EQ(pace.at_wait(false, true), c.at_wait) << c.scripted << c.queued_key << c.graphics;
    }
}

// ---- The viewer in a pseudo-terminal ------------------------------------------------

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kSky = 0x55AAFF;

// A picture of four quarters in colours 1 to 4, and a palette for them.
void make_quarters(const fs::path& dir) {
    Bytes picture(PIC_SIZE);
    // The right half adds 1 and the lower half adds 2: top left is colour 1, top right 2, bottom
    // left 3 and bottom right 4.
    for (int y = 0; y < PIC_HEIGHT; ++y)
        for (int x = 0; x < PIC_WIDTH; ++x)
            picture[static_cast<size_t>(y) * PIC_WIDTH + x] =
                static_cast<uint8_t>(1 + (x >= PIC_WIDTH / 2) + 2 * (y >= PIC_HEIGHT / 2));
    Bytes palette(PAL_SIZE);
    // VGA palette values run from 0 to 63. 63 becomes 255, 21 becomes 85 and 42 becomes 170, so
    // the last entry is 0x55AAFF, kSky.
    const uint8_t colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {21, 42, 63}};
    for (int i = 0; i < 4; ++i)
        std::memcpy(&palette[3 * (i + 1)], colours[i], 3);
    ASSERT_TRUE(ggr_save((dir / "QUART.GGR").c_str(), picture.data()));
    ASSERT_TRUE(pgr_save((dir / "QUART.PGR").c_str(), palette.data()));
}

// The colours of the quarters: red, green, blue, sky.
using Quarters = std::array<uint32_t, 4>;
// In reading order: top left, top right, bottom left, bottom right.
constexpr Quarters kTrueQuarters = {kRed, kGreen, kBlue, kSky};

// The quarters as a 40 x 12 terminal shows them: 32 x 12 cells from column 4.
bool shows_quarters(const Screen& s, const Quarters& colours = kTrueQuarters) {
    int left, top, width, height;
    s.drawn_box(left, top, width, height);
    // 12 rows make the picture 32 columns wide, and (40 - 32) / 2 = 4 columns stay free on the
    // left. The size is settled before any cell is looked at.
    if (left != 4 || top != 0 || width != 32 || height != 12 || s.drawn_count() != 32 * 12)
        return false;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 32; ++c) {
            uint32_t want = colours[(r < 6 ? 0 : 2) + (c < 16 ? 0 : 1)];
            const ScreenCell& cell = s.at(4 + c, r);
            // The border between the quarters falls between cell rows 5 and 6, so both halves of a
            // cell have the same colour.
            if (cell.fg != want || cell.bg != want)
                return false;
        }
    return true;
}

struct Child {
    pid_t pid = -1;
    int status = 0;
};

// Starts the viewer on the slave side as its controlling terminal, with
// the settings of `env` and neither DISPLAY nor WAYLAND_DISPLAY (nor TERM
// and COLORTERM unless `env` sets them); standard
// input from /dev/null if `no_input`.
Child start_viewer(Pty& pty, const fs::path& dir, const std::map<std::string, std::string>& env,
                   bool no_input = false) {
    // Everything the child needs is built before the fork. Pty runs a thread, and after a fork in
    // a program with threads the child may find the memory allocator's lock held for good, so it
    // should keep to plain system calls.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string name = v.substr(0, v.find('='));
        // What the terminal takes is each test's own choice, not the developer's.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "TERM" &&
            name != "COLORTERM" && !env.count(name))
            vars.push_back(v);
    }
    for (auto& [name, value] : env)
        vars.push_back(name + "=" + value);
    // These pointers lead into the strings of `vars`, which must not change from here until
    // execve.
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = bin("lookpic").string();
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        // A new session has no controlling terminal yet, which TIOCSCTTY on the next line
        // requires.
        setsid();
        ioctl(pty.slave, TIOCSCTTY, 0);
        int input = no_input ? open("/dev/null", O_RDONLY) : pty.slave;
        dup2(input, 0);
        dup2(pty.slave, 1);
        dup2(pty.slave, 2);
        // The child drops its copy of the master side, which belongs to the test.
        close(pty.master);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        char* argv[] = {const_cast<char*>("lookpic"), const_cast<char*>("QUART"), nullptr};
        execve(program.c_str(), argv, envp.data());
        // _exit skips the exit handlers and buffered output copied from the test program. A status
        // of 126 or 127 then tells a failed chdir from a failed start.
        _exit(127);
    }
    return child;
}

// Waits up to 10 s for `done`.
bool eventually(const std::function<bool()>& done) {
    // 1000 tries 10 ms apart; the condition is looked at before the first pause.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool terminal_raw(const Pty& pty) {
    struct termios now;
    // The settings belong to the terminal, so the viewer's change can be read here through the
    // test's own descriptor. Raw means that input is no longer collected into lines.
    return tcgetattr(pty.slave, &now) == 0 && !(now.c_lflag & ICANON);
}

// Returns the raw status of waitpid, to be read with WIFEXITED and the like. A child that still
// runs after about 10 s is killed and collected, and the test is marked as failed, so a hanging
// viewer does not hang the tests.
int wait_exit(Child& child) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    ADD_FAILURE() << "the viewer did not end";
    return status;
}

// Plays the bytes from the start on a new model each time. While a sequence or the picture is
// incomplete the answer is false, and wait_for asks again when more has come. The size must match
// the 40 x 12 of the Pty.
bool shown_in(const std::string& bytes) {
    Screen s(40, 12);
    s.feed(bytes);
    return s.unexpected.empty() && s.alternate && s.cursor_hidden && shows_quarters(s);
}

TEST(TerminalViewer, ShowsThePictureAndRestoresTheTerminalAtTheEnd) {
    TempDir dir;
    make_quarters(dir.path());
    for (const char* setting : {"terminal", "auto"}) {
        SCOPED_TRACE(setting);
        Pty pty(40, 12);
        struct termios before;
        tcgetattr(pty.slave, &before);
        Child child =
            start_viewer(pty, dir.path(),
                         {{"PC_DISPLAY", setting}, {"TERM", "xterm"}, {"COLORTERM", "truecolor"}});
        ASSERT_TRUE(pty.wait_for(shown_in)) << pty.take();
        // The picture can be up before the viewer waits for a key, and it is that wait which sets
        // raw mode.
        ASSERT_TRUE(eventually([&] { return terminal_raw(pty); }));
        pty.take();
        // A still picture presented again and again writes nothing more.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(pty.take(), "");

        ASSERT_EQ(write(pty.master, "q", 1), 1);
        int status = wait_exit(child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string after = pty.drain();
        // The restoring bytes must come first, so that the closing message lands on the normal
        // screen and stays readable.
        EXPECT_EQ(after.find(kRestore), 0u) << after;
        EXPECT_NE(after.find("Succeed"), std::string::npos) << after;
        struct termios now;
        tcgetattr(pty.slave, &now);
        // Just the two flags that matter to a user's shell are compared: line input and echo.
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    }
}

TEST(TerminalColours, AsTheTerminalSaysItCanShowThem) {
    using C = pc::TerminalColours;
    struct Case {
        const char* colorterm;
        const char* term;
        bool is_terminal;
        C colours;
    };
    // The order of the rules can be read from the rows. Output that is no terminal gets 24-bit
    // colour before anything else is asked. Then COLORTERM counts if it is "truecolor" or "24bit",
    // in any case. After that TERM decides, and an unset TERM is taken as a 256-colour terminal.
    const Case cases[] = {
        {"truecolor", "xterm-256color", true, C::TrueColour},
        {"24bit", "xterm", true, C::TrueColour},
        {"TrueColor", "vt100", true, C::TrueColour}, // COLORTERM wins
        {nullptr, "xterm-256color", true, C::Palette256},
        {nullptr, "xterm", true, C::Palette256},
        {"yes", "screen", true, C::Palette256},
        {nullptr, nullptr, true, C::Palette256},
        {nullptr, "vt100", true, C::Basic8},
        {"", "linux", true, C::Basic8},
        {nullptr, "vt100", false, C::TrueColour}, // not a terminal: the bytes of before
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::terminal_colours_for(c.colorterm, c.term, c.is_terminal), c.colours)
            << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
}

TEST(TerminalColours, NearestOfTheTerminalsSet) {
    using C = pc::TerminalColours;
    struct Case {
        uint32_t rgb;
        C colours;
        int number;
        uint32_t shown;
    };
    // Palette colours 16 to 231 are a cube, 16 + 36r + 6g + b, with the levels 0, 95, 135, 175,
    // 215 and 255; 232 to 255 are greys from 8 in steps of 10. For 0x55AAFF the nearest levels are
    // 95, 175 and 255, steps 1, 3 and 5: 16 + 36 + 18 + 5 = 75. Grey 0x808080 is 128 = 8 + 12 x
    // 10, so it is 232 + 12 = 244.
    const Case cases[] = {
        {0x55AAFF, C::TrueColour, 0x55AAFF, 0x55AAFF},
        {0xFF0000, C::Palette256, 196, 0xFF0000},
        {0x55AAFF, C::Palette256, 75, 0x5FAFFF},
        {0x000000, C::Palette256, 16, 0x000000},
        {0x808080, C::Palette256, 244, 0x808080},
        {0x0A0B0C, C::Palette256, 232, 0x080808},
        {0xEEEEEE, C::Palette256, 255, 0xEEEEEE},
        {0xFFFFFF, C::Palette256, 231, 0xFFFFFF},
        {0xFF0000, C::Basic8, 1, 0xCD0000},
        {0x55AAFF, C::Basic8, 6, 0x00CDCD},
        {0x202020, C::Basic8, 0, 0x000000},
        {0xFFFFFF, C::Basic8, 7, 0xE5E5E5},
        {0x0000FF, C::Basic8, 4, 0x0000EE},
    };
    for (const Case& c : cases) {
        // Starts as a number no colour has, so a call that leaves it unset is noticed.
        int number = -1;
        EXPECT_EQ(pc::nearest_terminal_colour(c.rgb, c.colours, number), c.shown)
            << std::hex << c.rgb;
        EXPECT_EQ(number, c.number) << std::hex << c.rgb;
    }
}

// Through a pty: the colours the terminal was sent, as it says it takes
// them, and the window capture in those colours.
TEST(TerminalViewer, SendsTheColoursTheTerminalTakes) {
    TempDir dir;
    make_quarters(dir.path());
    struct Case {
        // `cells` holds the colours as they were sent, with the tags of the terminal model;
        // `captured` holds the RGB values they stand for.
        std::map<std::string, std::string> env;
        Quarters cells;
        Quarters captured;
    };
    const Case cases[] = {
        {{{"COLORTERM", "truecolor"}, {"TERM", "xterm-256color"}}, kTrueQuarters, kTrueQuarters},
        {{{"TERM", "xterm-256color"}},
         {kIndexed | 196, kIndexed | 46, kIndexed | 21, kIndexed | 75},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x5FAFFF}},
        {{{"TERM", "vt100"}},
         {kBasic | 1, kBasic | 2, kBasic | 4, kBasic | 6},
         {0xCD0000, 0x00CD00, 0x0000EE, 0x00CDCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.at("TERM"));
        // Without this, a round that wrote no capture would read the file of the round before.
        fs::remove(dir / "w.png");
        std::map<std::string, std::string> env = c.env;
        env["PC_DISPLAY"] = "terminal";
        env["PC_WINDOW_CAPTURE"] = "w.png";
        Pty pty(40, 12);
        Child child = start_viewer(pty, dir.path(), env);
        auto shown = [&](const std::string& bytes) {
            Screen s(40, 12);
            s.feed(bytes);
            return s.unexpected.empty() && shows_quarters(s, c.cells);
        };
        ASSERT_TRUE(pty.wait_for(shown)) << pty.take();
        ASSERT_EQ(write(pty.master, "q", 1), 1);
        int status = wait_exit(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pc::Frame capture;
        std::string error;
        ASSERT_TRUE(pc::read_png((dir / "w.png").string(), capture.width, capture.height,
                                 capture.pixels, error))
            << error;
        // One pixel for each half cell: 32 columns and 12 rows give 32 x 24. The four corners then
        // lie in the four quarters.
        ASSERT_EQ(capture.width, 32);
        ASSERT_EQ(capture.height, 24);
        EXPECT_EQ(capture.at(0, 0), c.captured[0]);
        EXPECT_EQ(capture.at(31, 0), c.captured[1]);
        EXPECT_EQ(capture.at(0, 23), c.captured[2]);
        EXPECT_EQ(capture.at(31, 23), c.captured[3]);
    }
}

// Output that is no terminal keeps the 24-bit colours, whatever TERM says.
TEST(TerminalViewer, OutputThatIsNoTerminalKeeps24BitColour) {
    TempDir dir;
    make_quarters(dir.path());
    // The script types the q that ends the viewer, since there is no terminal to type into.
    kit_test::write_text(dir / "look.txt", "wait 20\nkey q\n");
    RunResult r = run_program("lookpic", {"QUART"}, dir.path(),
                              {{"PC_DISPLAY", "terminal"},
                               {"PC_SCRIPT", "look.txt"},
                               {"TERM", "vt100"},
                               {"COLORTERM", ""}});
    EXPECT_EQ(r.status, 0);
    // Red as a 24-bit foreground must be there, and red as basic colour 31 must not, although TERM
    // alone would have led to the basic colours.
    EXPECT_NE(r.output.find("\x1b[38;2;255;0;0m"), std::string::npos);
    EXPECT_EQ(r.output.find("\x1b[31m"), std::string::npos);
}

// Processor time a process has used so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in brackets and may itself hold blanks or brackets,
    // so counting starts behind the last closing one.
    size_t after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return -1;
    // Skips the bracket and the blank; what follows is field 3. Fields 14 and 15 are the user and
    // system time in clock ticks.
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // Ticks divided by ticks per second: 50 ticks at 100 a second are 0.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// With virtual timing a program waiting for a key under the terminal
// picture still gives up the processor.
TEST(TerminalViewer, VirtualTimingStillSleepsWhileWaiting) {
    TempDir dir;
    make_quarters(dir.path());
    Pty pty(40, 12);
    Child child = start_viewer(pty, dir.path(),
                               {{"PC_DISPLAY", "terminal"},
                                {"PC_TIMING", "virtual"},
                                {"TERM", "xterm"},
                                {"COLORTERM", "truecolor"}});
    ASSERT_TRUE(pty.wait_for(shown_in)) << pty.take();
    // Taken once the picture is up, so the work of starting and drawing is not counted.
    double before = cpu_seconds(child.pid);
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    double used = cpu_seconds(child.pid) - before;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_GE(before, 0);
    // A loop that kept asking for keys would use nearly all of the time; half leaves room for a
    // slow or busy machine.
    EXPECT_LT(used, wall / 2) << used << " s of processor in " << wall << " s";
    ASSERT_EQ(write(pty.master, "q", 1), 1);
    int status = wait_exit(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TerminalViewer, SignalsRestoreTheTerminalBeforeTheProgramDies) {
    TempDir dir;
    make_quarters(dir.path());
    struct Case {
        const char* name;
        int signal_number;
        bool by_key; // Ctrl-C typed into the terminal
    };
    for (const Case& c : {Case{"Ctrl-C", SIGINT, true}, Case{"SIGTERM", SIGTERM, false},
                          Case{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(c.name);
        Pty pty(40, 12);
        struct termios before;
        tcgetattr(pty.slave, &before);
        Child child = start_viewer(
            pty, dir.path(),
            {{"PC_DISPLAY", "terminal"}, {"TERM", "xterm"}, {"COLORTERM", "truecolor"}});
        ASSERT_TRUE(pty.wait_for(shown_in)) << pty.take();
        ASSERT_TRUE(eventually([&] { return terminal_raw(pty); }));
        // Raw mode is set at the first key wait, just before the display
        // puts its handlers in front of the console's: give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Drops the picture, so that what drain returns below is what the signal caused.
        pty.take();
        if (c.by_key)
            ASSERT_EQ(write(pty.master, "\x03", 1), 1);
        else
            kill(child.pid, c.signal_number);
        int status = wait_exit(child);
        // The program must die of the signal itself and not exit with a status, so that its
        // parent, such as a shell, sees the true cause.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal_number);
        // Nothing but the restoring bytes: the program does not go on to its closing message.
        EXPECT_EQ(pty.drain(), kRestore);
        struct termios now;
        tcgetattr(pty.slave, &now);
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    }
}

TEST(TerminalViewer, EndOfInputEndsTheProgramAndRestoresTheTerminal) {
    TempDir dir;
    make_quarters(dir.path());
    Pty pty(40, 12);
    Child child = start_viewer(pty, dir.path(),
                               {{"PC_DISPLAY", "terminal"},
                                {"TERM", "xterm"},
                                {"COLORTERM", "truecolor"},
                                {"PC_SNAPSHOT", "s.png"}},
                               true);
    int status = wait_exit(child);
    // The child has ended, so the two parts together are all it wrote, whichever of the calls runs
    // first.
    std::string got = pty.take() + pty.drain();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Screen s(40, 12);
    s.feed(got);
    EXPECT_EQ(s.unexpected, "");
    EXPECT_FALSE(s.alternate);
    EXPECT_FALSE(s.cursor_hidden);
    size_t restore = got.rfind(kRestore);
    ASSERT_NE(restore, std::string::npos) << got;
    // If the alternate screen had not been entered, find would give npos and this would fail too.
    EXPECT_LT(got.find("\x1b[?1049h"), restore) << got;
    // After the last restore no further sequence may follow, or the terminal could be left
    // changed.
    EXPECT_EQ(got.find("\x1b[", restore + sizeof kRestore - 1), std::string::npos) << got;
    EXPECT_TRUE(fs::exists(dir / "s.png"));
}

// A script that runs out ends the program, although the terminal could
// still give keys: a scripted session never hangs.
TEST(TerminalViewer, EndOfTheScriptEndsTheProgramAndRestoresTheTerminal) {
    TempDir dir;
    make_quarters(dir.path());
    // The script waits and types nothing, so its end is the one thing that can finish the viewer.
    write_text(dir / "look.txt", "wait 3\n");
    Pty pty(40, 12);
    Child child = start_viewer(pty, dir.path(),
                               {{"PC_DISPLAY", "terminal"},
                                {"TERM", "xterm"},
                                {"COLORTERM", "truecolor"},
                                {"PC_SCRIPT", "look.txt"},
                                {"PC_SNAPSHOT", "s.png"}});
    int status = wait_exit(child);
    std::string got = pty.take() + pty.drain();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Screen s(40, 12);
    s.feed(got);
    EXPECT_EQ(s.unexpected, "");
    EXPECT_FALSE(s.alternate);
    EXPECT_NE(got.find("\x1b[?1049h"), std::string::npos) << got;
    EXPECT_TRUE(fs::exists(dir / "s.png"));
}

TEST(TerminalViewer, AutomaticChoiceNeedsATerminalThatCanDraw) {
    TempDir dir;
    make_quarters(dir.path());
    // A dumb terminal: headless, keys still from it.
    Pty pty(40, 12);
    Child child = start_viewer(pty, dir.path(), {{"PC_DISPLAY", "auto"}, {"TERM", "dumb"}});
    // No picture will appear to wait for, so raw mode is the sign that the viewer is ready for a
    // key.
    ASSERT_TRUE(eventually([&] { return terminal_raw(pty); }));
    ASSERT_EQ(write(pty.master, "q", 1), 1);
    int status = wait_exit(child);
    std::string got = pty.take() + pty.drain();
    EXPECT_TRUE(WIFEXITED(status));
    // Not one escape byte: a terminal that cannot draw gets plain text alone.
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << got;
    EXPECT_NE(got.find("Succeed"), std::string::npos) << got;

    // Output into a pipe: headless.
    RunResult r = run_program("lookpic", {"QUART"}, dir.path(),
                              {{"PC_DISPLAY", "auto"},
                               {"DISPLAY", ""},
                               {"WAYLAND_DISPLAY", ""},
                               {"TERM", "xterm"},
                               {"COLORTERM", "truecolor"}},
                              "q");
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so a stray sequence in the pipe would fail here.
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
}

} // namespace
