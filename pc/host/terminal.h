// The host's terminal: standard input's raw mode, for keys one at a time
// without echo, and the alternate screen that the terminal display draws
// on. Both are put back when the program ends, however it ends: at exit, and
// from the one handler of the ending signals (through a registered cleanup,
// the screen first, then the line settings). Ctrl-Z gives the shell its
// terminal back as it was, and raw mode returns when the program continues.
#pragma once

#include <cstddef>

namespace pc::terminal {

// Puts `fd` (a terminal) into raw mode: keys one at a time, no echo, Ctrl-C
// still raising SIGINT. False when it is not a terminal or cannot be set.
bool enter_raw_mode(int fd);
// The line settings as they were before; safe to call more than once.
void leave_raw_mode();

// Switches the terminal on `fd` to its alternate screen with the cursor
// hidden; text written before stays on the normal screen.
void enter_alternate_screen(int fd);
// Colours reset, cursor shown, back to the normal screen; once only.
void leave_alternate_screen();

} // namespace pc::terminal
