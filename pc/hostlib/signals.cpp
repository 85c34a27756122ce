// The ending signals of pc_host.h: one handler, the cleanups it runs, and
// holding the signals back.
#include "pc_host.h"

#include <atomic>
#include <csignal>

namespace pc {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kMaxCleanups = 8;

// Written before the handler can see them: the count is published last.
SignalCleanup cleanups[kMaxCleanups];
std::atomic<int> cleanup_count{0};
bool installed = false;

extern "C" void end_program(int signal_number) {
    run_signal_cleanups();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number); // delivered once this handler returns
}

void install() {
    for (int s : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = end_program;
        sigfillset(&action.sa_mask); // no second ending signal inside the cleanups
        sigaction(s, &action, nullptr);
    }
    installed = true;
}

} // namespace

bool add_signal_cleanup(SignalCleanup cleanup) {
    int n = cleanup_count.load();
    for (int i = 0; i < n; ++i)
        if (cleanups[i] == cleanup)
            return true;
    if (n == kMaxCleanups)
        return false;
    cleanups[n] = cleanup;
    cleanup_count.store(n + 1);
    if (!installed)
        install();
    return true;
}

namespace {

int held_depth = 0;
sigset_t mask_before_hold;

} // namespace

void hold_ending_signals() {
    if (held_depth++ > 0)
        return;
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : kEndingSignals)
        sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void let_ending_signals_in() {
    if (held_depth == 0 || --held_depth > 0)
        return;
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void run_signal_cleanups() {
    for (int i = cleanup_count.load() - 1; i >= 0; --i)
        cleanups[i]();
}

} // namespace pc
