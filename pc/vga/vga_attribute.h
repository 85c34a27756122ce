// Attribute Controller: one port for index and data, told apart by a
// flip-flop that every read of Input Status 1 sets back to "index". The
// index byte also carries the palette address source bit (20h): while it is
// clear the screen shows only the overscan colour.
#pragma once

#include "vga_registers.h"
#include <cstdint>

namespace pc {

class AttributeController : public RegisterFile<0x15> {
  public:
    void write(uint8_t value); // port 3C0h
    uint8_t read_index() const { return index_; }
    uint8_t read_data() const { return reg(index_ & 0x1F); }
    void reset_flip_flop() { expect_index_ = true; }

    bool video_enabled() const { return (index_ & 0x20) != 0; }
    bool graphics() const { return (regs_[0x10] & 0x01) != 0; }
    bool line_graphics() const { return (regs_[0x10] & 0x04) != 0; }
    bool blink() const { return (regs_[0x10] & 0x08) != 0; }
    // No pel panning below the line compare.
    bool pan_top_only() const { return (regs_[0x10] & 0x20) != 0; }
    bool eight_bit_colour() const { return (regs_[0x10] & 0x40) != 0; }
    uint8_t pel_panning() const { return regs_[0x13] & 0x0F; }
    uint8_t plane_enable() const { return regs_[0x12] & 0x0F; }
    // The 8-bit DAC index a 4-bit colour of the text and 16-colour modes becomes.
    uint8_t dac_index(uint8_t colour) const;

  private:
    bool expect_index_ = true;
    uint8_t index_ = 0;
};

} // namespace pc
