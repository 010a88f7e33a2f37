// The simulated SoC's own behaviour: what the system and the tools rely on.
#include <gtest/gtest.h>

#include "platform/buttons.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/sys.h"

namespace {

// Drives the simulated registers through the same reg_ calls a program uses and checks them from
// outside with sim:: functions, which are not logged as accesses. The fixture resets the simulator
// before mapping the window, in that order because a reset unmaps everything and would leave w
// stale. Refused accesses do not stop a test: they add a guest error, reads give 0 and the
// registers keep their values. Several tests rely on DPC_HTOTAL holding 397 after a reset to show
// that a write did not get through.
class Soc : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        w = sim::map_window();
    }
    volatile void *w = nullptr;
};

// Code that starts an update polls its bit until it clears, so the bit must be seen set at least
// once and must then go away. The two registers differ in width, and each is accessed at its own.
TEST_F(Soc, UpdateBitsAreSeenSetThenClear)
{
    struct Case {
        uint32_t offset;
        int width;
        uint32_t bit;
    } cases[] = {{CLK_MODE, 32, CLK_MODE_UPDATE}, {MEMC_TIMING1, 16, MEMC_TIMING1_UPDATE}};
    for (const Case &c : cases) {
        if (c.width == 32)
            reg_set_bits32(w, c.offset, c.bit);
        else
            reg_set_bits16(w, c.offset, (uint16_t)c.bit);
        uint32_t first = c.width == 32 ? reg_read32(w, c.offset) : reg_read16(w, c.offset);
        EXPECT_TRUE(first & c.bit) << std::hex << c.offset;
        int reads = 1;
        // Bounded, so that a bit that never clears fails the test instead of hanging it: reads
        // then reaches 100 and the check below fails.
        while (((c.width == 32 ? reg_read32(w, c.offset) : reg_read16(w, c.offset)) & c.bit) && reads < 100)
            reads++;
        EXPECT_LT(reads, 100) << std::hex << c.offset;
    }
    EXPECT_TRUE(sim::guest_errors().empty());
}

// The failure that polling code has to survive with a timeout. 1000 reads is ten times the bound
// within which the bit must normally clear.
TEST_F(Soc, StuckUpdateBitsNeverClear)
{
    sim::set_clock_update_sticks(true);
    sim::set_memory_update_sticks(true);
    reg_set_bits32(w, CLK_MODE, CLK_MODE_UPDATE);
    reg_set_bits16(w, MEMC_TIMING1, MEMC_TIMING1_UPDATE);
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(reg_read32(w, CLK_MODE) & CLK_MODE_UPDATE);
        ASSERT_TRUE(reg_read16(w, MEMC_TIMING1) & MEMC_TIMING1_UPDATE);
    }
}

// Reads and writes share one log, each with its width, offset and value; for a read the value is
// what came back, here the 397 written first.
TEST_F(Soc, LogHoldsEveryAccessInOrder)
{
    reg_write16(w, DPC_HTOTAL, 397);
    reg_write32(w, CLK_CPU_PLL, 0x24B100);
    EXPECT_EQ(reg_read16(w, DPC_HTOTAL), 397);
    const auto &log = sim::access_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].width, 16);
    EXPECT_EQ(log[0].offset, DPC_HTOTAL);
    EXPECT_EQ(log[0].value, 397u);
    EXPECT_EQ(log[1].width, 32);
    EXPECT_EQ(log[1].value, 0x24B100u);
    EXPECT_FALSE(log[2].write);
    EXPECT_EQ(log[2].value, 397u);
}

// Neither call takes a width, so the simulator has to know each register's own: 0xFFFF fits the
// 16-bit one, and 0x12345678 would lose its upper half if treated as 16 bits. Neither leaves a
// trace in the access log.
TEST_F(Soc, PresetAndPeekUseTheRegistersOwnWidth)
{
    sim::preset(DPC_CLKDIV0, 0xFFFF);
    sim::preset(CLK_CPU_PLL, 0x12345678);
    EXPECT_EQ(sim::peek(DPC_CLKDIV0), 0xFFFFu);
    EXPECT_EQ(sim::peek(CLK_CPU_PLL), 0x12345678u);
    EXPECT_TRUE(sim::access_log().empty());
}

// Four different faults, one error each, in the order they were made.
TEST_F(Soc, UndefinedOffsetsAndWrongWidthsAreGuestErrors)
{
    reg_write32(w, DPC_HTOTAL, 1);        // a 16-bit register
    (void)reg_read16(w, 0x1000);          // nothing there
    (void)reg_read16(w, CLK_MODE);        // a 32-bit register
    reg_write16(w, GPIO_INPUT_LOW, 0);    // an input
    const auto &errors = sim::guest_errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].offset, DPC_HTOTAL);
    EXPECT_EQ(errors[0].width, 32);
    EXPECT_TRUE(errors[0].write);
    EXPECT_EQ(errors[1].offset, 0x1000u);
    EXPECT_EQ(errors[2].offset, CLK_MODE);
    EXPECT_EQ(errors[3].offset, GPIO_INPUT_LOW);
    // Nothing reached the register behind a refused access.
    EXPECT_EQ(sim::peek(DPC_HTOTAL), 397u);
}

// Registers are reached only through the pointer a live mapping returned,
// inside the window; anything else is refused and said plainly.
TEST_F(Soc, AccessesThroughAnythingButALiveMappingAreGuestErrors)
{
    // The cases below lean on this: w is the window's very start, so any other base is a wrong
    // one.
    ASSERT_EQ(w, (volatile void *)sim::window());
    uint8_t page[64] = {};
    struct Case {
        const char *what;
        volatile void *base;
        uint32_t offset;
        bool write;
        int width;
        // Null where the message contains an address that changes from run to run; then only its
        // fixed ending is checked.
        const char *text;
    } cases[] = {
        {"null", nullptr, MLC_L1_CONTROL, false, 16, "read16 at 0x4058 through 0x0 (not the register window)"},
        {"inside the window", (uint8_t *)w + 0x4000, 0x58, true, 32, nullptr},
        {"a page", page, MLC_L1_ADDRESS, true, 32, nullptr},
        {"past the window", w, REGISTER_WINDOW_SIZE - 2, false, 32, "read32 at 0x1fffe: outside the register window"},
        {"far past the window", w, 0xFFFFFFFE, true, 16, "write16 at 0xfffffffe: outside the register window"},
    };
    // The base is judged by itself, not by the sum: w + 0x4000 with offset 0x58 would land on the
    // register at 0x4058 and is still refused. A 32-bit read at 0x1fffe starts inside the window
    // but ends two bytes past it. Offset 0xFFFFFFFE plus 2 wraps to 0 in 32 bits, so a bounds
    // check done that way would let it through.
    for (const Case &c : cases) {
        sim::preset(MLC_L1_ADDRESS, 0x1234);
        // Errors pile up over the cases, so each one is checked for adding exactly one.
        size_t before = sim::guest_errors().size();
        uint32_t value = 0;
        if (c.write && c.width == 32)
            reg_write32(c.base, c.offset, 0xDEAD);
        else if (c.write)
            reg_write16(c.base, c.offset, 0xDEAD);
        else
            value = c.width == 32 ? reg_read32(c.base, c.offset) : reg_read16(c.base, c.offset);
        const auto &errors = sim::guest_errors();
        ASSERT_EQ(errors.size(), before + 1) << c.what;
        EXPECT_EQ(errors.back().offset, c.offset) << c.what;
        EXPECT_EQ(errors.back().write, c.write) << c.what;
        if (c.text != nullptr) {
            EXPECT_EQ(sim::describe(errors.back()), c.text) << c.what;
        } else {
            EXPECT_NE(sim::describe(errors.back()).find("(not the register window)"), std::string::npos) << c.what;
        }
        EXPECT_EQ(value, 0u) << c.what;
        EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), 0x1234u) << c.what;
        EXPECT_EQ(page[0x2C], 0) << c.what;
    }
}

// Mappings of the window share one address, so the simulator has to count them: the first munmap
// leaves the other holder's pointer working, and only the second takes the window away.
TEST_F(Soc, TheWindowAnswersOnlyWhileAMappingIsLive)
{
    // Two mappings (the system's and a tool's): the window stays until both are gone.
    volatile void *second = sim::map_window();
    ASSERT_EQ(second, w);
    ASSERT_EQ(sys_munmap((void *)w, REGISTER_WINDOW_SIZE), 0);
    EXPECT_TRUE(sim::window_mapped());
    EXPECT_EQ(reg_read16(w, DPC_HTOTAL), 397);
    ASSERT_EQ(sys_munmap((void *)second, REGISTER_WINDOW_SIZE), 0);
    EXPECT_FALSE(sim::window_mapped());
    EXPECT_TRUE(sim::guest_errors().empty());

    // A pointer kept after munmap is stale.
    reg_write16(w, DPC_HTOTAL, 1);
    // The write is refused and the register keeps its 397. peek still works, since it does not go
    // through the mapping.
    ASSERT_EQ(sim::guest_errors().size(), 1u);
    EXPECT_EQ(sim::describe(sim::guest_errors()[0]), "write16 at 0x307c: the register window is not mapped");
    EXPECT_EQ(sim::peek(DPC_HTOTAL), 397u);
    // So is every pointer after a reset, which unmaps everything.
    w = sim::map_window();
    sim::reset();
    (void)reg_read32(w, CLK_MODE);
    // One and not two: the reset also emptied the error list, so only the read just made is in it.
    EXPECT_EQ(sim::guest_errors().size(), 1u);
    // A part of the window is never given back to the real munmap.
    w = sim::map_window();
    // Unmapping a page out of the middle must fail and leave the whole window answering.
    EXPECT_EQ(sys_munmap((uint8_t *)w + 0x1000, 0x1000), -1);
    EXPECT_EQ(reg_read16(w, DPC_HTOTAL), 397);
}

// A pressed button reads as 0, and the 32 lines are split over two 16-bit registers.
TEST_F(Soc, ButtonsReadActiveLowWithAFixedIdlePattern)
{
    sim::set_buttons(0x40040);
    uint32_t high = reg_read16(w, GPIO_INPUT_HIGH);
    uint32_t low = reg_read16(w, GPIO_INPUT_LOW);
    // Joins the halves and inverts them, so that pressed becomes 1. For 0x40040, bit 6 comes from
    // the low register and bit 18 from bit 2 of the high one.
    uint32_t word = ~(low | high << 16);
    EXPECT_EQ(word & WIZ_BUTTONS_ANY, 0x40040u);
    EXPECT_NE(word & ~WIZ_BUTTONS_ANY, 0u);    // some idle lines read low
    EXPECT_NE(~word & ~WIZ_BUTTONS_ANY, 0u);   // and some read high
}

}  // namespace
