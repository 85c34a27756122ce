// CRT Controller: timing and addressing registers 00h-18h, with the write
// protection of 00h-07h through bit 7 of 11h, and the display geometry the
// scan-out derives from them.
#pragma once

#include "vga_registers.h"
#include <cstdint>

namespace pc {

enum class Addressing { Byte, Word, Doubleword };

class Crtc : public RegisterFile<0x19> {
  public:
    void write_index(uint8_t value) { index_ = value & 0x3F; }
    uint8_t read_index() const { return index_; }
    void write_data(uint8_t value);
    uint8_t read_data() const { return reg(index_); }

    int displayed_chars() const { return regs_[0x01] + 1; }
    int displayed_scanlines() const;
    int max_scan_line() const { return regs_[0x09] & 0x1F; }
    bool double_scan() const { return (regs_[0x09] & 0x80) != 0; }
    int line_compare() const;
    int preset_row_scan() const { return regs_[0x08] & 0x1F; }
    int byte_panning() const { return (regs_[0x08] >> 5) & 0x03; }
    uint16_t start_address() const { return static_cast<uint16_t>(regs_[0x0C] << 8 | regs_[0x0D]); }
    int offset() const { return regs_[0x13]; }
    Addressing addressing() const;
    // Word mode: bit 0 of the address from MA15 rather than MA13.
    bool word_wrap_ma15() const { return (regs_[0x17] & 0x20) != 0; }
    // Character clocks per advance of the memory address counter: 1, 2 or 4.
    int count_by_shift() const;
    // CGA/Hercules compatibility: address bits 13/14 from the row scan counter.
    bool row_scan_to_ma13() const { return (regs_[0x17] & 0x01) == 0; }
    bool row_scan_to_ma14() const { return (regs_[0x17] & 0x02) == 0; }
    bool sync_enabled() const { return (regs_[0x17] & 0x80) != 0; }
    bool start_address_register(int index) const { return index == 0x0C || index == 0x0D; }

  private:
    uint8_t index_ = 0;
};

} // namespace pc
