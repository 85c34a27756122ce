// The processor and coprocessor as detection code sees them: the flags word
// (which bits stick, by processor), the shift count, and the coprocessor's
// control word, all from the machine profile.
#pragma once

#include "settings.h"
#include <cstdint>

namespace pc {

class Cpu {
  public:
    explicit Cpu(const Settings& settings);

    uint16_t read_flags() const;
    void write_flags(uint16_t flags);
    uint16_t shl(uint16_t value, uint8_t count) const;
    void fpu_init();
    void fpu_store_control_word(uint16_t* word) const;

  private:
    CpuKind kind_;
    bool fpu_present_;
    uint16_t flags_ = 0x0002;
    uint16_t fpu_control_ = 0;
};

} // namespace pc
