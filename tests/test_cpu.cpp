// The processor and coprocessor by profile: which flag bits stick, how the
// shift count is taken, and whether the coprocessor stores its control word.
#include "cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using pc::CpuKind;

// One row of expected results per processor. The tests compare against these numbers through
// profile(), so another processor needs a new row here rather than new test code.
struct Profile {
    const char* name;
    CpuKind kind;
    // Read back after writing 0000h, 7000h and FFFFh.
    uint16_t after_0000, after_7000, after_ffff;
    // FFFFh shifted left by 33 and by 32.
    uint16_t shl_33, shl_32;
};

// Bit 1 reads as one in each row, so writing 0000h gives at least 0002h. The rows differ in the
// top four bits: the 8086 and 80186 read them as ones (F002h), the 80286 as zeros (FFFFh becomes
// 0FFFh), and the 80386 keeps all but bit 15 (7FFFh).
const Profile profiles[] = {
    {"i8086", CpuKind::I8086, 0xF002, 0xF002, 0xFFFF, 0x0000, 0x0000},
    {"i80186", CpuKind::I80186, 0xF002, 0xF002, 0xFFFF, 0xFFFE, 0xFFFF},
    {"i80286", CpuKind::I80286, 0x0002, 0x0002, 0x0FFF, 0xFFFE, 0xFFFF},
    {"i80386", CpuKind::I80386, 0x0002, 0x7002, 0x7FFF, 0xFFFE, 0xFFFF},
};

pc::Settings settings_for(CpuKind kind, bool fpu) {
    pc::Settings settings;
    settings.cpu = kind;
    settings.fpu = fpu;
    return settings;
}

// GoogleTest builds a new fixture for each test and parameter, so cpu starts from its reset state
// every time. The parameter is set before construction, which lets the member initialiser call
// profile() and fpu().
class CpuProfile : public ::testing::TestWithParam<std::tuple<Profile, bool>> {
  protected:
    const Profile& profile() const { return std::get<0>(GetParam()); }
    bool fpu() const { return std::get<1>(GetParam()); }
    pc::Cpu cpu{settings_for(profile().kind, fpu())};
};

TEST_P(CpuProfile, TopFlagBitsBehaveAsTheProcessorKeepsThem) {
    cpu.write_flags(0x0000);
    EXPECT_EQ(cpu.read_flags(), profile().after_0000);
    cpu.write_flags(0x7000);
    EXPECT_EQ(cpu.read_flags(), profile().after_7000);
    cpu.write_flags(0xFFFF);
    EXPECT_EQ(cpu.read_flags(), profile().after_ffff);
}

TEST_P(CpuProfile, LowFlagBitsKeepWhatIsWrittenAndBitOneAlwaysReadsOne) {
    // The mask leaves out the top four bits, which depend on the processor. For example, 08D5h
    // must read back as 08D7h.
    for (uint16_t low : {0x0000, 0x0001, 0x0240, 0x08D5, 0x0FFD}) {
        cpu.write_flags(low);
        EXPECT_EQ(cpu.read_flags() & 0x0FFF, low | 0x0002) << std::hex << low;
    }
}

TEST_P(CpuProfile, FlagsReadAtPowerOnAsAfterWritingTheResetValue) {
    // Compared with a second processor rather than a constant, because the value differs by
    // profile: F002h on the 8086, 0002h on the 80386.
    pc::Cpu fresh(settings_for(profile().kind, fpu()));
    cpu.write_flags(0x0002);
    EXPECT_EQ(fresh.read_flags(), cpu.read_flags());
}

TEST_P(CpuProfile, ShiftCountIsMaskedOnEveryProcessorButThe8086) {
    // With the count masked to five bits, 33 becomes 1 and 32 becomes 0, giving FFFEh and FFFFh.
    // The 8086 uses the whole count and shifts all 16 bits out.
    EXPECT_EQ(cpu.shl(0xFFFF, 33), profile().shl_33);
    EXPECT_EQ(cpu.shl(0xFFFF, 32), profile().shl_32);
    // Counts below 32 are the same everywhere.
    EXPECT_EQ(cpu.shl(0x0001, 0), 0x0001);
    EXPECT_EQ(cpu.shl(0x0001, 15), 0x8000);
    EXPECT_EQ(cpu.shl(0xFFFF, 16), 0x0000);
    EXPECT_EQ(cpu.shl(0x1234, 4), 0x2340);
    // 255 is 31 modulo 32: nothing is left either way.
    EXPECT_EQ(cpu.shl(0xFFFF, 255), 0x0000);
    // 225 is 7 * 32 + 1, so a masked count shifts by one.
    EXPECT_EQ(cpu.shl(0xFFFF, 225), profile().kind == CpuKind::I8086 ? 0x0000 : 0xFFFE);
}

TEST_P(CpuProfile, ControlWordIsStoredOnlyWhenACoprocessorIsPresent) {
    for (uint16_t preset : {0x0000, 0xABCD}) {
        // Two presets tell a store that is skipped from one that writes zero.
        uint16_t word = preset;
        cpu.fpu_init();
        cpu.fpu_store_control_word(&word);
        EXPECT_EQ(word, fpu() ? 0x037F : preset);
    }
}

// Unlike the test above, fpu_init() is not called first.
TEST_P(CpuProfile, CoprocessorOutOfResetStoresTheInitialisedControlWord) {
    uint16_t word = 0;
    cpu.fpu_store_control_word(&word);
    EXPECT_EQ(word, fpu() ? 0x037F : 0x0000);
}

// Four profiles with and without a coprocessor make eight runs of each test, named like
// i80286_nofpu.
INSTANTIATE_TEST_SUITE_P(EveryProcessor, CpuProfile,
                         ::testing::Combine(::testing::ValuesIn(profiles), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_fpu" : "_nofpu");
                         });

} // namespace
