// The keyboard as DOS's console sees it: a queue of key bytes (an extended
// key is 0 followed by its scan code) filled from the window, the input
// script or standard input (host/stdin_keys.h).
#pragma once

#include "scan_codes.h"
#include <cstdint>
#include <deque>

namespace pc {

class Console {
  public:
    bool key_waiting() const { return !keys_.empty(); }
    // The next byte of the queue; 0 when it is empty.
    uint8_t read_key();
    void push_key(uint8_t code);
    void push_extended(uint8_t scan_code);

  private:
    std::deque<uint8_t> keys_;
};

} // namespace pc
