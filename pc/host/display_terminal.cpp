#include "display_terminal.h"

#include "pc_host.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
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

// `rgb` is a colour of the set already (nearest_terminal_colour).
void append_colour(std::string& out, bool foreground, uint32_t rgb, TerminalColours colours) {
    char text[32];
    int n = 0;
    int number = 0;
    switch (colours) {
    case TerminalColours::TrueColour:
        n = std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48,
                          (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        break;
    case TerminalColours::Palette256:
        nearest_terminal_colour(rgb, colours, number);
        n = std::snprintf(text, sizeof text, "\x1b[%d;5;%dm", foreground ? 38 : 48, number);
        break;
    case TerminalColours::Basic8:
        nearest_terminal_colour(rgb, colours, number);
        n = std::snprintf(text, sizeof text, "\x1b[%dm", (foreground ? 30 : 40) + number);
        break;
    }
    out.append(text, static_cast<size_t>(n));
}

// The levels of the 256-colour palette's cube (16 + 36 r + 6 g + b) and the
// 24 greys after it (232 + k: 8 + 10 k), as terminals show them.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
// The 8 basic colours as the common terminals show them: black, red, green,
// yellow, blue, magenta, cyan, white.
constexpr uint32_t kBasicColours[8] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00,
                                       0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5};

int distance2(int r, int g, int b, uint32_t rgb) {
    int dr = r - static_cast<int>((rgb >> 16) & 0xFF), dg = g - static_cast<int>((rgb >> 8) & 0xFF),
        db = b - static_cast<int>(rgb & 0xFF);
    return dr * dr + dg * dg + db * db;
}

int nearest_level(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value))
            best = i;
    return best;
}

// The picture's size in the terminal: `width` columns and `height` half-cell
// rows (two a row), the 4:3 shape of the monitor with a cell taken as twice
// as tall as it is wide. The frame's own size stretched to 4:3 when that fits
// in `columns` x `rows`, shrunk to fit otherwise.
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
        write_all(options_.fd, out_.data(), out_.size());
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
            uint32_t mean = (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
            // Kept as the terminal shows it: a capture is what was sent.
            int number = 0;
            samples_[static_cast<size_t>(y) * width_ + x] =
                nearest_terminal_colour(mean, options_.colours, number);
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
                append_colour(out_, true, foreground = cell.top, options_.colours);
            if (cell.bottom != background)
                append_colour(out_, false, background = cell.bottom, options_.colours);
            out_ += kUpperHalf;
            cursor_row = row;
            cursor_column = column + 1;
        }
    }
}

} // namespace

TerminalColours terminal_colours_for(const char* colorterm, const char* term, bool is_terminal) {
    if (!is_terminal)
        return TerminalColours::TrueColour;
    if (colorterm &&
        (strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0))
        return TerminalColours::TrueColour;
    if (term && (std::strcmp(term, "vt100") == 0 || std::strcmp(term, "linux") == 0))
        return TerminalColours::Basic8;
    return TerminalColours::Palette256;
}

uint32_t nearest_terminal_colour(uint32_t rgb, TerminalColours colours, int& number) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (colours) {
    case TerminalColours::TrueColour:
        number = static_cast<int>(rgb & 0xFFFFFF);
        return rgb & 0xFFFFFF;
    case TerminalColours::Palette256: {
        // The cube is nearest channel by channel; the grey nearest the mean.
        const int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
        const uint32_t cube =
            static_cast<uint32_t>(kCubeLevels[ri] << 16 | kCubeLevels[gi] << 8 | kCubeLevels[bi]);
        const int k = std::clamp(((r + g + b + 1) / 3 - 8 + 5) / 10, 0, 23);
        const uint32_t grey = static_cast<uint32_t>((8 + 10 * k) * 0x010101);
        if (distance2(r, g, b, grey) < distance2(r, g, b, cube)) {
            number = 232 + k;
            return grey;
        }
        number = 16 + 36 * ri + 6 * gi + bi;
        return cube;
    }
    case TerminalColours::Basic8: {
        int best = 0;
        for (int i = 1; i < 8; ++i)
            if (distance2(r, g, b, kBasicColours[i]) < distance2(r, g, b, kBasicColours[best]))
                best = i;
        number = best;
        return kBasicColours[best];
    }
    }
    number = 0;
    return 0;
}

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options) {
    return std::make_unique<TerminalDisplay>(options);
}

std::unique_ptr<Display> make_stdout_terminal_display() {
    TerminalOptions options;
    options.fd = STDOUT_FILENO;
    options.colours =
        terminal_colours_for(std::getenv("COLORTERM"), std::getenv("TERM"), isatty(STDOUT_FILENO));
    return make_terminal_display(options);
}

bool stdout_is_drawable_terminal() {
    if (!isatty(STDOUT_FILENO))
        return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace pc
