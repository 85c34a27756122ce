// The terminal back end: where no window can be had, the picture is drawn in
// a terminal, two pixel rows a character cell with the upper half block
// (foreground the upper pixel, background the lower), in the colours the
// terminal says it can show. Keys come from standard input through the
// console, as headless.
#pragma once

#include "display.h"
#include <memory>

namespace pc {

// The colours a terminal shows: 24-bit, the 256-colour palette (its 6 x 6 x 6
// cube and grey ramp), or the 8 basic colours.
enum class TerminalColours { TrueColour, Palette256, Basic8 };

struct TerminalOptions {
    int fd = 1;               // where the picture is written; its size is asked of it
    int min_interval_ms = 33; // at most this many updates a second: 1000 / this
    TerminalColours colours = TerminalColours::TrueColour;
};

// What a terminal takes, from its COLORTERM and TERM (null when unset):
// 24-bit only when COLORTERM says truecolor or 24bit, which wins over TERM;
// the 8 basic colours for TERM vt100 or linux; the 256-colour palette
// otherwise. Output that is not a terminal gets 24-bit colour.
TerminalColours terminal_colours_for(const char* colorterm, const char* term, bool is_terminal);

// The colour of the terminal's set that is nearest to `rgb` (0x00RRGGBB),
// and its number in the set (the palette index, or 0 to 7; the colour itself
// for 24-bit).
uint32_t nearest_terminal_colour(uint32_t rgb, TerminalColours colours, int& number);

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options);
// On standard output, in the colours its terminal takes.
std::unique_ptr<Display> make_stdout_terminal_display();

// Standard output is a terminal that can be drawn on (not TERM=dumb): the
// automatic choice when no window opens.
bool stdout_is_drawable_terminal();

} // namespace pc
