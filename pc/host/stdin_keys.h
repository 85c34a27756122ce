// Keys from standard input: a terminal in raw mode, its escape sequences
// turned into extended keys, or redirected bytes taken as they are. The keys
// go to a HostInput, as a display's do.
#pragma once

#include "display.h"
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class StdinKeys {
  public:
    // `use_stdin`: keys may come from standard input; otherwise it has ended
    // from the start.
    explicit StdinKeys(bool use_stdin);
    ~StdinKeys();
    StdinKeys(const StdinKeys&) = delete;
    StdinKeys& operator=(const StdinKeys&) = delete;

    // Takes at most one key, waiting up to `wait_ms` for one to arrive, and
    // hands it to `to`. Returns true when a key came.
    bool poll(int wait_ms, HostInput& to);
    // Standard input is not a source of keys, or it has reached its end.
    bool ended() const { return ended_; }

    // Puts the terminal back as it was; safe to call more than once.
    void restore_terminal();

  private:
    bool fill_buffer(int wait_ms);
    bool next_byte(int wait_ms, uint8_t& byte);
    void enter_raw_mode();
    void translate_escape(HostInput& to);

    bool ended_;
    bool is_terminal_ = false;
    bool raw_tried_ = false;
    std::array<uint8_t, 256> buffer_{};
    size_t buffer_pos_ = 0, buffer_len_ = 0;
};

} // namespace pc
