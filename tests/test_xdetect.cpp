// Hardware detection against machine profiles: the display answers of the
// video BIOS and the equipment list, the four processors, the coprocessor
// and the mouse driver.
#include "dos/mouse_driver.h"
#include "machine.h"
#include "modex.h"
#include "pc.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using kit_test::headless_settings;

// Uses headless_settings() unchanged. The later tests start from the same settings and alter
// single fields, so a change to those defaults shows here first.
TEST(XDetect, DefaultProfileIsAVgaColour80386WithCoprocessorAndMouse) {
    pc::Machine::reset(headless_settings());
    EXPECT_EQ(x_graphics_card(), 6);
    EXPECT_EQ(x_processor(), 3);
    EXPECT_EQ(x_coprocessor(), 1);
    EXPECT_EQ(x_mousedriver(), 1);
}

struct DisplayCase {
    int display_code; // -1: no display combination function
    int ega_mode;     // -1: no EGA information function
    // Bits 4 and 5 decide the answer when both fields above are -1.
    uint16_t equipment;
    uint16_t card;
};

class GraphicsCard : public ::testing::TestWithParam<DisplayCase> {};

// The settings must be complete before Machine::reset, which builds the machine that
// x_graphics_card then questions. The expected order is display code, then EGA information, then
// equipment list.
TEST_P(GraphicsCard, AnswersFromTheFirstFunctionThatResponds) {
    const DisplayCase& c = GetParam();
    pc::Settings settings = headless_settings();
    settings.display_code = c.display_code;
    settings.ega_mode = c.ega_mode;
    settings.equipment = c.equipment;
    pc::Machine::reset(settings);
    EXPECT_EQ(x_graphics_card(), c.card);
}

// Equipment 0026h has bit 5 set and bit 4 clear, which alone would give 2. The last two rows put
// the sources in conflict: in the first, EGA answer 1 would give 3 and equipment 0030h would give
// 1, yet code 08h must still yield 6. In the second, code 00h is a valid answer of 0, not a sign
// to ask further.
INSTANTIATE_TEST_SUITE_P(
    DisplayCombinationCodes, GraphicsCard,
    ::testing::Values(DisplayCase{0x00, -1, 0x0026, 0}, DisplayCase{0x01, -1, 0x0026, 1},
                      DisplayCase{0x02, -1, 0x0026, 2}, DisplayCase{0x03, -1, 0x0026, 2},
                      DisplayCase{0x04, -1, 0x0026, 4}, DisplayCase{0x05, -1, 0x0026, 3},
                      DisplayCase{0x06, -1, 0x0026, 2}, DisplayCase{0x07, -1, 0x0026, 5},
                      DisplayCase{0x08, -1, 0x0026, 6}, DisplayCase{0x09, -1, 0x0026, 2},
                      DisplayCase{0x0A, -1, 0x0026, 8}, DisplayCase{0x0B, -1, 0x0026, 7},
                      DisplayCase{0x0C, -1, 0x0026, 8}, DisplayCase{0x0D, -1, 0x0026, 2},
                      DisplayCase{0xFF, -1, 0x0026, 2},
                      // The display code wins over the other answers.
                      DisplayCase{0x08, 1, 0x0030, 6}, DisplayCase{0x00, 0, 0x0030, 0}));

// With no display code, EGA answer 1 gives 3 and 0 gives 4. Equipment 0000h and 0030h alone would
// give 0 and 1, so those rows show which source was used.
INSTANTIATE_TEST_SUITE_P(EgaInformation, GraphicsCard,
                         ::testing::Values(DisplayCase{-1, 1, 0x0026, 3},
                                           DisplayCase{-1, 0, 0x0026, 4},
                                           // The EGA answer wins over the equipment list.
                                           DisplayCase{-1, 1, 0x0000, 3},
                                           DisplayCase{-1, 0, 0x0030, 4}));

// With both functions absent, the two-bit field (equipment >> 4) & 3 decides: 3 gives 1, 0 gives
// 0, and 1 or 2 gives 2. FFCFh has all other bits set and must still give 0.
INSTANTIATE_TEST_SUITE_P(
    EquipmentList, GraphicsCard,
    ::testing::Values(DisplayCase{-1, -1, 0x0030, 1}, DisplayCase{-1, -1, 0x0000, 0},
                      DisplayCase{-1, -1, 0x0020, 2}, DisplayCase{-1, -1, 0x0010, 2},
                      // Only bits 4 and 5 count.
                      DisplayCase{-1, -1, 0xFFCF, 0}, DisplayCase{-1, -1, 0xFFFF, 1}));

struct ProcessorCase {
    pc::CpuKind kind;
    uint16_t code;
};

class Processor : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(Processor, IsToldApartByFlagsAndShiftCountAndTheFlagsAreRestored) {
    pc::Settings settings = headless_settings();
    settings.cpu = GetParam().kind;
    pc::Machine::reset(settings);
    cpu_write_flags(0x0A57);
    // The value is read back instead of compared with 0A57h because some flag bits are fixed by
    // the processor; an 8086, for instance, reads the top four as ones.
    uint16_t before = cpu_read_flags();
    EXPECT_EQ(x_processor(), GetParam().code);
    EXPECT_EQ(cpu_read_flags(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryProcessor, Processor,
                         ::testing::Values(ProcessorCase{pc::CpuKind::I8086, 0},
                                           ProcessorCase{pc::CpuKind::I80186, 1},
                                           ProcessorCase{pc::CpuKind::I80286, 2},
                                           ProcessorCase{pc::CpuKind::I80386, 3}));

// Crosses two processors with and without a coprocessor, giving four machines. The second call
// guards against a probe that leaves state behind and so changes its own next answer.
TEST(XDetect, CoprocessorIsFoundOnlyWhenThereIsOne) {
    for (pc::CpuKind kind : {pc::CpuKind::I8086, pc::CpuKind::I80386}) {
        for (bool fpu : {true, false}) {
            pc::Settings settings = headless_settings();
            settings.cpu = kind;
            settings.fpu = fpu;
            pc::Machine::reset(settings);
            EXPECT_EQ(x_coprocessor(), fpu ? 1 : 0);
            // Asking twice gives the same answer.
            EXPECT_EQ(x_coprocessor(), fpu ? 1 : 0);
        }
    }
}

// Fills the four globals with distinct nonzero markers, so a variable that was not written can be
// recognised. TearDown zeroes them because globals outlive the test.
class MouseVariables : public ::testing::Test {
  protected:
    void SetUp() override {
        MouseButtonCount = 0x1111;
        MouseVersion = 0x2222;
        MouseType = 0x33;
        MouseIRQ = 0x44;
    }
    void TearDown() override {
        MouseButtonCount = 0;
        MouseVersion = 0;
        MouseType = 0;
        MouseIRQ = 0;
    }
};

TEST_F(MouseVariables, NoDriverBehindANullVectorLeavesTheVariablesAlone) {
    pc::Settings settings = headless_settings();
    settings.mouse = false;
    pc::Machine::reset(settings);
    EXPECT_EQ(x_mousedriver(), 0);
    EXPECT_EQ(MouseButtonCount, 0x1111);
    EXPECT_EQ(MouseVersion, 0x2222);
    EXPECT_EQ(MouseType, 0x33);
    EXPECT_EQ(MouseIRQ, 0x44);
}

TEST_F(MouseVariables, AnInstalledDriverFillsAllFour) {
    pc::Machine::reset(headless_settings());
    EXPECT_EQ(x_mousedriver(), 1);
    EXPECT_EQ(MouseButtonCount, pc::MouseDriver::kButtons);
    EXPECT_EQ(MouseVersion, pc::MouseDriver::kVersion);
    EXPECT_EQ(MouseType, pc::MouseDriver::kType);
    EXPECT_EQ(MouseIRQ, pc::MouseDriver::kIrq);
}

TEST_F(MouseVariables, DetectionResetsTheDriver) {
    pc::Machine::reset(headless_settings());
    // Narrow the horizontal range and move; the reset puts both back.
    REGS regs{};
    // Function 7 of interrupt 33h takes the minimum column in CX and the maximum in DX.
    regs.x.ax = 0x0007;
    regs.x.cx = 100;
    regs.x.dx = 110;
    int86(0x33, &regs, &regs);
    regs = REGS{};
    regs.x.ax = 0x0003;
    int86(0x33, &regs, &regs);
    // Proves that the narrow range took effect. Without this the final check could pass even if
    // detection reset nothing.
    ASSERT_GE(regs.x.cx, 100);
    ASSERT_LE(regs.x.cx, 110);

    ASSERT_EQ(x_mousedriver(), 1);
    regs = REGS{};
    // Had the range 100 to 110 survived, the driver would hold the pointer at 110, so reading back
    // 600 shows that the range was reset.
    regs.x.ax = 0x0004; // position at column 600, outside the old range
    regs.x.cx = 600;
    regs.x.dx = 50;
    int86(0x33, &regs, &regs);
    regs = REGS{};
    regs.x.ax = 0x0003;
    int86(0x33, &regs, &regs);
    EXPECT_EQ(regs.x.cx, 600);
}

} // namespace
