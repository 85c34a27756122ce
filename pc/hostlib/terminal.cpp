// The terminal of pc_host.h: raw mode and the alternate screen, put back
// however the program ends.
#include "pc_host.h"
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace pc::terminal {

namespace {

// Alternate screen, cursor hidden; the first update clears it.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
// Colours reset, cursor shown, back to the normal screen.
constexpr char kRestore[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What to put back, for the signal handlers as well.
struct termios saved_termios;
struct termios raw_termios;
volatile sig_atomic_t raw_fd = -1;       // in raw mode, -1 when not
volatile sig_atomic_t alternate_fd = -1; // on the alternate screen, -1 when not

void restore_line() {
    int fd = raw_fd;
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &saved_termios);
        raw_fd = -1;
    }
}

void restore_screen() {
    int fd = alternate_fd;
    if (fd >= 0) {
        alternate_fd = -1;
        write_all(fd, kRestore, sizeof kRestore - 1);
    }
}

// The picture goes before the line settings return, so the shell's prompt
// lands on the normal screen.
void restore_at_signal() {
    restore_screen();
    restore_line();
}

// Ctrl-Z: the shell gets its terminal back as it was, and raw mode returns
// when the program is continued.
extern "C" void suspend_with_terminal_restored(int) {
    int saved_errno = errno;
    int fd = raw_fd;
    restore_line();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP); // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGTSTP, suspend_with_terminal_restored);
    if (fd >= 0 && tcsetattr(fd, TCSANOW, &raw_termios) == 0)
        raw_fd = fd;
    errno = saved_errno;
}

} // namespace

bool enter_raw_mode(int fd) {
    if (raw_fd >= 0)
        return true;
    if (!isatty(fd) || tcgetattr(fd, &saved_termios) != 0)
        return false;
    struct termios& raw = raw_termios;
    raw = saved_termios;
    // Keys one at a time without echo; Ctrl-C still raises SIGINT, which
    // puts the terminal back before the program dies.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    add_signal_cleanup(restore_at_signal);
    std::signal(SIGTSTP, suspend_with_terminal_restored);
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return false;
    raw_fd = fd;
    return true;
}

void leave_raw_mode() {
    restore_line();
}

void enter_alternate_screen(int fd) {
    add_signal_cleanup(restore_at_signal);
    write_all(fd, kEnter, sizeof kEnter - 1);
    alternate_fd = fd;
}

void leave_alternate_screen() {
    restore_screen();
}

} // namespace pc::terminal
