// Graphics Controller: set/reset, colour compare, data rotate and function,
// Read Map Select, mode (write and read mode, odd/even), memory map select,
// colour don't care and Bit Mask.
#pragma once

#include "vga_registers.h"
#include <cstdint>

namespace pc {

class GraphicsController : public RegisterFile<9> {
  public:
    void write_index(uint8_t value) { index_ = value & 0x0F; }
    uint8_t read_index() const { return index_; }
    void write_data(uint8_t value) { set_reg(index_, value); }
    uint8_t read_data() const { return reg(index_); }

    uint8_t set_reset() const { return regs_[0] & 0x0F; }
    uint8_t enable_set_reset() const { return regs_[1] & 0x0F; }
    uint8_t colour_compare() const { return regs_[2] & 0x0F; }
    int rotate_count() const { return regs_[3] & 0x07; }
    int logical_function() const { return (regs_[3] >> 3) & 0x03; }
    int read_map() const { return regs_[4] & 0x03; }
    int write_mode() const { return regs_[5] & 0x03; }
    int read_mode() const { return (regs_[5] >> 3) & 0x01; }
    bool odd_even_read() const { return (regs_[5] & 0x10) != 0; }
    // Maps 0 and 1 start at A0000h; 2 and 3 (B0000h, B8000h) leave the
    // A000h window undecoded.
    bool window_decoded() const { return (regs_[6] & 0x08) == 0; }
    uint8_t colour_dont_care() const { return regs_[7] & 0x0F; }
    uint8_t bit_mask() const { return regs_[8]; }

  private:
    uint8_t index_ = 0;
};

} // namespace pc
