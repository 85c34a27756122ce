// The keyboard as DOS's console sees it: a queue of key bytes (an extended
// key is 0 followed by its scan code) filled from the window, the input
// script or standard input. Standard input is a terminal in raw mode (its
// escape sequences turned into extended keys) or redirected bytes.
#pragma once

#include "scan_codes.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

class Console {
  public:
    // `use_stdin`: keys may come from standard input.
    explicit Console(bool use_stdin);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool key_waiting() const { return !keys_.empty(); }
    // The next byte of the queue; 0 when it is empty.
    uint8_t read_key();
    void push_key(uint8_t code);
    void push_extended(uint8_t scan_code);

    // Takes at most one key from standard input, waiting up to `wait_ms`
    // for one to arrive. Returns true when a key was queued.
    bool poll_stdin(int wait_ms);
    // Standard input is not a source of keys, or it has reached its end.
    bool stdin_ended() const { return stdin_ended_; }

    // Puts the terminal back as it was; safe to call more than once.
    void restore_terminal();

  private:
    bool fill_buffer(int wait_ms);
    bool next_byte(int wait_ms, uint8_t& byte);
    void enter_raw_mode();
    void translate_escape();

    std::deque<uint8_t> keys_;
    bool stdin_ended_;
    bool is_terminal_ = false;
    bool raw_tried_ = false;
    std::array<uint8_t, 256> buffer_{};
    size_t buffer_pos_ = 0, buffer_len_ = 0;
};

} // namespace pc
