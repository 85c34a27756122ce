// The one owner of the signals that end a program from outside (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT). Units that leave something behind on the host
// (a terminal in raw mode, a temporary file) register a cleanup; when such a
// signal arrives every cleanup runs, newest first, and the signal's default
// action then ends the program as it would have without us.
#pragma once

namespace pc {

// Runs inside the signal handler: async-signal-safe calls only.
using SignalCleanup = void (*)();

// Registers `cleanup` once (a second call with the same function does
// nothing) and installs the handler on first use. Ignored signals (SIGHUP
// under nohup) stay ignored. Returns false if the table of cleanups is full.
bool add_signal_cleanup(SignalCleanup cleanup);

// Runs the cleanups, as the handler does; for tests and for exit paths that
// want the same order.
void run_signal_cleanups();

} // namespace pc
