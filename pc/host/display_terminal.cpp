#include "display_terminal.h"

#include "terminal.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char kClear[] = "\x1b[0m\x1b[2J";
constexpr char kUpperHalf[] = "\xE2\x96\x80"; // U+2580 in UTF-8

constexpr int kFallbackColumns = 80, kFallbackRows = 24;
// How often a shown picture looks whether the terminal changed size.
constexpr auto kSizeCheckInterval = std::chrono::milliseconds(250);

// ---- Picture ------------------------------------------------------------------------

// What one character cell shows.
struct Cell {
    uint32_t top, bottom;
    bool operator==(const Cell&) const = default;
};
// No pixel has the top byte set: a cell never drawn differs from every picture.
constexpr Cell kUnknownCell = {0xFFFFFFFFu, 0xFFFFFFFFu};

void terminal_size(int fd, int& columns, int& rows) {
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = kFallbackColumns;
        rows = kFallbackRows;
    }
}

// The source pixels [first, last) that sample `i` of `count` averages, out of
// `size`; at least one, so a picture stretched up repeats pixels.
void source_span(int i, int count, int size, int& first, int& last) {
    first = static_cast<int>(static_cast<int64_t>(i) * size / count);
    last = static_cast<int>(static_cast<int64_t>(i + 1) * size / count);
    if (last <= first)
        last = first + 1;
}

void append_colour(std::string& out, const char* introducer, uint32_t rgb) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "\x1b[%s;2;%u;%u;%um", introducer, (rgb >> 16) & 0xFF,
                          (rgb >> 8) & 0xFF, rgb & 0xFF);
    out.append(text, static_cast<size_t>(n));
}

void append_cursor_move(std::string& out, int row, int column) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    out.append(text, static_cast<size_t>(n));
}

class TerminalDisplay final : public Display {
  public:
    explicit TerminalDisplay(const TerminalOptions& options)
        : options_(options), interval_(std::chrono::milliseconds(options.min_interval_ms)) {}
    ~TerminalDisplay() override { hide(); }

    // Not a window, but it behaves like one to the machine: the user's keys
    // reach the program while it is shown, and it follows real time.
    bool interactive() const override { return true; }
    bool takes_keys() const override { return false; } // they come from standard input
    void present(const Frame& frame) override;
    void hide() override;
    bool shown() const override { return shown_; }
    bool capture(Frame& out) override;
    Pumped pump(HostInput& input) override;

  private:
    bool update_due() const { return SteadyClock::now() - last_update_ >= interval_; }
    void enter();
    void update();
    void sample();
    void emit_changed_cells();

    TerminalOptions options_;
    SteadyClock::duration interval_;
    bool shown_ = false;

    Frame latest_;         // the last frame presented
    bool pending_ = false; // latest_ is not on the screen yet
    SteadyClock::time_point last_update_{};
    SteadyClock::time_point last_size_check_{};

    // Layout of the last update.
    int columns_ = 0, rows_ = 0;                 // the terminal
    int frame_width_ = 0, frame_height_ = 0;     // the frame it was made for
    int width_ = 0, height_ = 0, cell_rows_ = 0; // the picture in half cells, and in rows
    int left_ = 0, top_ = 0;                     // its place on the screen
    std::vector<uint32_t> samples_;              // width_ x height_
    std::vector<Cell> cells_;                    // width_ x cell_rows_, as on the screen
    std::string out_;
};

void TerminalDisplay::enter() {
    std::fflush(stdout); // text written before the picture stays on the normal screen
    terminal::enter_alternate_screen(options_.fd);
    shown_ = true;
    columns_ = 0; // the next update lays out afresh
}

void TerminalDisplay::present(const Frame& frame) {
    if (!shown_) {
        enter();
    } else if (frame.width == latest_.width && frame.height == latest_.height &&
               frame.pixels == latest_.pixels) {
        if (pending_ && update_due())
            update();
        return;
    }
    latest_.width = frame.width;
    latest_.height = frame.height;
    latest_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    pending_ = true;
    if (update_due())
        update();
}

void TerminalDisplay::hide() {
    if (!shown_)
        return;
    terminal::leave_alternate_screen();
    shown_ = false;
    pending_ = false;
}

bool TerminalDisplay::capture(Frame& out) {
    if (!shown_)
        return false;
    if (pending_)
        update();
    out.width = width_;
    out.height = height_;
    out.pixels = samples_;
    return true;
}

Display::Pumped TerminalDisplay::pump(HostInput&) {
    if (!shown_)
        return Pumped::Nothing;
    auto now = SteadyClock::now();
    if (!pending_ && now - last_size_check_ >= kSizeCheckInterval) {
        last_size_check_ = now;
        int columns, rows;
        terminal_size(options_.fd, columns, rows);
        pending_ = columns != columns_ || rows != rows_;
    }
    if (pending_ && update_due())
        update();
    return Pumped::Nothing;
}

void TerminalDisplay::update() {
    pending_ = false;
    last_update_ = SteadyClock::now();
    if (latest_.width <= 0 || latest_.height <= 0 ||
        latest_.pixels.size() != static_cast<size_t>(latest_.width) * latest_.height)
        return;
    out_.clear();
    int columns, rows;
    terminal_size(options_.fd, columns, rows);
    last_size_check_ = last_update_;
    if (columns != columns_ || rows != rows_ || latest_.width != frame_width_ ||
        latest_.height != frame_height_) {
        columns_ = columns;
        rows_ = rows;
        frame_width_ = latest_.width;
        frame_height_ = latest_.height;
        terminal_picture_size(frame_width_, frame_height_, columns_, rows_, width_, height_);
        cell_rows_ = (height_ + 1) / 2;
        left_ = (columns_ - width_) / 2;
        top_ = (rows_ - cell_rows_) / 2;
        cells_.assign(static_cast<size_t>(width_) * cell_rows_, kUnknownCell);
        out_ += kClear;
    }
    sample();
    emit_changed_cells();
    if (!out_.empty())
        terminal::write_all(options_.fd, out_.data(), out_.size());
}

// Each sample is the mean of the frame's pixels under it: thin lines and
// small text keep some of their colour when the picture shrinks.
void TerminalDisplay::sample() {
    samples_.resize(static_cast<size_t>(width_) * height_);
    std::vector<int> first_x(static_cast<size_t>(width_)), last_x(static_cast<size_t>(width_));
    for (int x = 0; x < width_; ++x)
        source_span(x, width_, frame_width_, first_x[x], last_x[x]);
    for (int y = 0; y < height_; ++y) {
        int y0, y1;
        source_span(y, height_, frame_height_, y0, y1);
        for (int x = 0; x < width_; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const uint32_t* row = &latest_.pixels[static_cast<size_t>(sy) * frame_width_];
                for (int sx = first_x[x]; sx < last_x[x]; ++sx) {
                    r += (row[sx] >> 16) & 0xFF;
                    g += (row[sx] >> 8) & 0xFF;
                    b += row[sx] & 0xFF;
                }
            }
            uint32_t n = static_cast<uint32_t>((y1 - y0) * (last_x[x] - first_x[x]));
            samples_[static_cast<size_t>(y) * width_ + x] =
                (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        }
    }
}

// Only cells that differ from what the screen shows are written; the cursor
// is moved only where the next cell is not the one it stands on, and a
// colour is set only when it differs from the one in force.
void TerminalDisplay::emit_changed_cells() {
    int cursor_row = -1, cursor_column = -1;
    uint32_t foreground = kUnknownCell.top, background = kUnknownCell.bottom;
    for (int r = 0; r < cell_rows_; ++r) {
        const uint32_t* upper = &samples_[static_cast<size_t>(2 * r) * width_];
        const uint32_t* lower =
            2 * r + 1 < height_ ? &samples_[static_cast<size_t>(2 * r + 1) * width_] : nullptr;
        for (int c = 0; c < width_; ++c) {
            Cell cell = {upper[c], lower ? lower[c] : 0u};
            Cell& shown = cells_[static_cast<size_t>(r) * width_ + c];
            if (cell == shown)
                continue;
            shown = cell;
            int row = top_ + r, column = left_ + c;
            if (row != cursor_row || column != cursor_column)
                append_cursor_move(out_, row, column);
            if (cell.top != foreground)
                append_colour(out_, "38", foreground = cell.top);
            if (cell.bottom != background)
                append_colour(out_, "48", background = cell.bottom);
            out_ += kUpperHalf;
            cursor_row = row;
            cursor_column = column + 1;
        }
    }
}

} // namespace

void terminal_picture_size(int frame_width, int frame_height, int columns, int rows, int& width,
                           int& height) {
    int natural_width, natural_height;
    window_size_for(std::max(frame_width, 1), std::max(frame_height, 1), 1, natural_width,
                    natural_height);
    int max_width = std::max(columns, 1), max_height = 2 * std::max(rows, 1);
    if (natural_width <= max_width && natural_height <= max_height) {
        width = natural_width;
        height = natural_height;
        return;
    }
    width = std::max(1, std::min(max_width, max_height * 4 / 3));
    height = std::clamp((width * 3 + 2) / 4, 1, max_height);
}

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options) {
    return std::make_unique<TerminalDisplay>(options);
}

std::unique_ptr<Display> make_terminal_display(const Settings& settings) {
    TerminalOptions options;
    (void)settings;
    options.fd = STDOUT_FILENO;
    return make_terminal_display(options);
}

bool stdout_is_drawable_terminal() {
    if (!isatty(STDOUT_FILENO))
        return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace pc
