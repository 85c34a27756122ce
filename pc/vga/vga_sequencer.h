// Sequencer: reset, clocking mode, Map Mask, character map select and
// memory mode (chain-4, odd/even).
#pragma once

#include "vga_registers.h"
#include <cstdint>

namespace pc {

class Sequencer : public RegisterFile<5> {
  public:
    void write_index(uint8_t value) { index_ = value & 0x07; }
    uint8_t read_index() const { return index_; }
    void write_data(uint8_t value) { set_reg(index_, value); }
    uint8_t read_data() const { return reg(index_); }

    uint8_t map_mask() const { return regs_[2] & 0x0F; }
    bool chain4() const { return (regs_[4] & 0x08) != 0; }
    bool odd_even() const { return (regs_[4] & 0x04) == 0; }
    bool screen_off() const { return (regs_[1] & 0x20) != 0; }
    // Either reset bit of register 00h stops the sequencer (and the picture).
    bool in_reset() const { return (regs_[0] & 0x03) != 0x03; }
    bool nine_dot_chars() const { return (regs_[1] & 0x01) == 0; }

  private:
    uint8_t index_ = 0;
};

} // namespace pc
