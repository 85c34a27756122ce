// What tells the processors apart from real-mode code: the top four flag
// bits (forced to 1 on the 8086 and 80186, to 0 on the 80286 in real mode,
// free on the 80386 except bit 15) and whether the shift count is taken
// modulo 32 (every processor since the 80186).
#include "cpu.h"

namespace pc {

namespace {

constexpr uint16_t always_set = 0x0002; // bit 1 reads 1 on every processor
constexpr uint16_t top_bits = 0xF000;   // IOPL, NT and bit 15
constexpr uint16_t fpu_initial_control = 0x037F;

} // namespace

Cpu::Cpu(const Settings& settings) : kind_(settings.cpu), fpu_present_(settings.fpu) {
    write_flags(flags_);
    // A coprocessor comes out of reset in the state its initialisation gives.
    if (fpu_present_) {
        fpu_control_ = fpu_initial_control;
    }
}

uint16_t Cpu::read_flags() const {
    return flags_;
}

void Cpu::write_flags(uint16_t flags) {
    uint16_t kept = static_cast<uint16_t>(flags & ~top_bits);
    switch (kind_) {
    case CpuKind::I8086:
    case CpuKind::I80186:
        kept = static_cast<uint16_t>(kept | top_bits);
        break;
    case CpuKind::I80286:
        // In real mode IOPL and NT cannot be changed and read as 0.
        break;
    case CpuKind::I80386:
        kept = static_cast<uint16_t>(kept | (flags & 0x7000));
        break;
    }
    flags_ = static_cast<uint16_t>(kept | always_set);
}

uint16_t Cpu::shl(uint16_t value, uint8_t count) const {
    unsigned effective = kind_ == CpuKind::I8086 ? count : count & 0x1Fu;
    if (effective >= 16) {
        return 0;
    }
    return static_cast<uint16_t>(value << effective);
}

void Cpu::fpu_init() {
    if (!fpu_present_) {
        return;
    }
    fpu_control_ = fpu_initial_control;
}

void Cpu::fpu_store_control_word(uint16_t* word) const {
    // Without a coprocessor nothing answers the escape: memory is untouched.
    if (!fpu_present_ || word == nullptr) {
        return;
    }
    *word = fpu_control_;
}

} // namespace pc
