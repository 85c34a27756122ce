// The terminal back end: where no window can be had, the picture is drawn in
// a terminal that takes 24-bit colour, two pixel rows a character cell with
// the upper half block (foreground the upper pixel, background the lower).
// Keys come from standard input through the console, as headless.
#pragma once

#include "display.h"

namespace pc {

struct TerminalOptions {
    int fd = 1;               // where the picture is written; its size is asked of it
    int min_interval_ms = 33; // at most this many updates a second: 1000 / this
};

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options);
// On standard output, with the keys as the settings give them.
std::unique_ptr<Display> make_terminal_display(const Settings& settings);

// Standard output is a terminal that can be drawn on (not TERM=dumb): the
// automatic choice when no window opens.
bool stdout_is_drawable_terminal();

// The picture's size in the terminal: `width` columns and `height` half-cell
// rows (two a row), the 4:3 shape of the monitor with a cell taken as twice
// as tall as it is wide. The frame's own size stretched to 4:3 when that fits
// in `columns` x `rows`, shrunk to fit otherwise.
void terminal_picture_size(int frame_width, int frame_height, int columns, int rows, int& width,
                           int& height);

} // namespace pc
