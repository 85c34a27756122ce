/*
 * Hands out key bytes in the order they were pushed.
 */
#include "console.h"

namespace pc {

uint8_t Console::read_key() {
    // An extended key also yields 0 first; key_waiting() beforehand tells the two apart.
    if (keys_.empty())
        return 0;
    uint8_t code = keys_.front();
    keys_.pop_front();
    return code;
}

void Console::push_key(uint8_t code) {
    keys_.push_back(code);
}

void Console::push_extended(uint8_t scan_code) {
    keys_.push_back(0);
    keys_.push_back(scan_code);
}

} // namespace pc
