// The register file a unit of the card keeps behind its index port: read and
// stored by index, an index past the file reading 0 and storing nothing.
#pragma once

#include <cstdint>

namespace pc {

template <int Count> class RegisterFile {
  public:
    static constexpr int register_count = Count;

    uint8_t reg(int index) const { return holds(index) ? regs_[index] : 0; }
    void set_reg(int index, uint8_t value) {
        if (holds(index))
            regs_[index] = value;
    }

  protected:
    static constexpr bool holds(int index) { return index >= 0 && index < Count; }

    uint8_t regs_[Count] = {};
};

} // namespace pc
