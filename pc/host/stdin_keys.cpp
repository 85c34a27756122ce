/*
 * Reads standard input a block at a time and hands it to a HostInput key by key. Each poll takes
 * one byte from the buffer, which is refilled only once it is empty, and passes it on as a plain
 * key. On a terminal an ESC byte first pulls in the bytes behind it, to be decoded as an extended
 * key. End of input or a lasting error sets ended_, and nothing is read after that.
 */
#include "stdin_keys.h"

#include "pc_host.h"
#include "scan_codes.h"
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace pc {

namespace {

// The extended key a terminal's escape sequence stands for: ESC [ or ESC O,
// numeric parameters, a final byte. 0 when it stands for none.
uint8_t extended_key(int number, uint8_t final_byte) {
    // The run of numbers skips 16, hence two ranges: 15 gives F1 + 4, 17 gives F1 + 5, 21 gives F1
    // + 9.
    if (final_byte == '~') {
        switch (number) {
        case 1:
        case 7:
            return scan::Home;
        case 2:
            return scan::Ins;
        case 3:
            return scan::Del;
        case 4:
        case 8:
            return scan::End;
        case 5:
            return scan::PgUp;
        case 6:
            return scan::PgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<uint8_t>(scan::F1 + number - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<uint8_t>(scan::F1 + 5 + number - 17);
        default:
            return 0;
        }
    }
    // Here the letter alone picks the key; the number is ignored.
    switch (final_byte) {
    case 'A':
        return scan::Up;
    case 'B':
        return scan::Down;
    case 'C':
        return scan::Right;
    case 'D':
        return scan::Left;
    case 'H':
        return scan::Home;
    case 'F':
        return scan::End;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<uint8_t>(scan::F1 + final_byte - 'P');
    default:
        break;
    }
    return 0;
}

} // namespace

StdinKeys::StdinKeys(bool use_stdin) : ended_(!use_stdin) {}

StdinKeys::~StdinKeys() {
    restore_terminal();
}

void StdinKeys::restore_terminal() {
    terminal::leave_raw_mode();
}

void StdinKeys::enter_raw_mode() {
    // Set before the check, so redirected input is not tested again at each poll.
    raw_tried_ = true;
    if (!isatty(STDIN_FILENO))
        return;
    is_terminal_ = true;
    terminal::enter_raw_mode(STDIN_FILENO);
}

// Call only with the buffer used up: a successful read overwrites it from the start. False means
// no bytes now; ended_ tells whether more can come.
bool StdinKeys::fill_buffer(int wait_ms) {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0) {
        // A signal that interrupts the wait does not end the input; the next poll tries again.
        if (errno != EINTR)
            ended_ = true;
        return false;
    }
    if (ready == 0)
        return false;
    if (pfd.revents & POLLNVAL) {
        ended_ = true;
        return false;
    }
    ssize_t got = read(STDIN_FILENO, buffer_.data(), buffer_.size());
    if (got < 0) {
        if (errno != EAGAIN && errno != EINTR)
            ended_ = true;
        return false;
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    buffer_pos_ = 0;
    buffer_len_ = static_cast<size_t>(got);
    return true;
}

bool StdinKeys::next_byte(int wait_ms, uint8_t& byte) {
    if (buffer_pos_ == buffer_len_ && (ended_ || !fill_buffer(wait_ms)))
        return false;
    byte = buffer_[buffer_pos_++];
    return true;
}

void StdinKeys::translate_escape(HostInput& to) {
    // A lone Esc, or the start of a sequence that follows at once.
    constexpr int kSequenceWaitMs = 30;
    uint8_t introducer;
    if (!next_byte(kSequenceWaitMs, introducer)) {
        to.key(0x1B);
        return;
    }
    if (introducer != '[' && introducer != 'O') {
        to.key(0x1B);
        to.key(introducer);
        return;
    }
    int number = 0;
    bool first_parameter = true; // later ones are modifiers: the key stays, they go
    // An endless sequence is given up after 16 bytes. For ESC [ 1 ; 5 C the number stays 1, the 5
    // is skipped and C gives Right.
    for (int length = 0; length < 16; ++length) {
        uint8_t b;
        if (!next_byte(kSequenceWaitMs, b))
            return;
        if (b >= '0' && b <= '9') {
            // The limit keeps number at 9999 or less, so a long run of digits cannot overflow it.
            if (first_parameter && number < 1000)
                number = number * 10 + (b - '0');
        } else if (b == ';') {
            first_parameter = false;
        } else {
            if (uint8_t key = extended_key(number, b))
                to.extended_key(key);
            return;
        }
    }
}

bool StdinKeys::poll(int wait_ms, HostInput& to) {
    if (ended_)
        return false;
    if (!raw_tried_)
        enter_raw_mode();
    uint8_t b;
    if (!next_byte(wait_ms, b))
        return false;
    // Applies to redirected input too, while the two cases below need a terminal: from a file,
    // 0x7F and 0x1B pass unchanged.
    if (b == '\n') {
        b = '\r'; // DOS Enter
    } else if (is_terminal_ && b == 0x7F) {
        b = 0x08; // Backspace
    } else if (is_terminal_ && b == 0x1B) {
        translate_escape(to);
        return true;
    }
    to.key(b);
    return true;
}

} // namespace pc
