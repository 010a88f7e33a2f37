// The simulated SoC's own behaviour: what the system and the tools rely on.
#include <gtest/gtest.h>

#include "platform/buttons.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"

namespace {

class Soc : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        w = sim::map_window();
    }
    volatile void *w = nullptr;
};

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
        while (((c.width == 32 ? reg_read32(w, c.offset) : reg_read16(w, c.offset)) & c.bit) && reads < 100)
            reads++;
        EXPECT_LT(reads, 100) << std::hex << c.offset;
    }
    EXPECT_TRUE(sim::guest_errors().empty());
}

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

TEST_F(Soc, PresetAndPeekUseTheRegistersOwnWidth)
{
    sim::preset(DPC_CLKDIV0, 0xFFFF);
    sim::preset(CLK_CPU_PLL, 0x12345678);
    EXPECT_EQ(sim::peek(DPC_CLKDIV0), 0xFFFFu);
    EXPECT_EQ(sim::peek(CLK_CPU_PLL), 0x12345678u);
    EXPECT_TRUE(sim::access_log().empty());
}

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

TEST_F(Soc, ButtonsReadActiveLowWithAFixedIdlePattern)
{
    sim::set_buttons(0x40040);
    uint32_t high = reg_read16(w, GPIO_INPUT_HIGH);
    uint32_t low = reg_read16(w, GPIO_INPUT_LOW);
    uint32_t word = ~(low | high << 16);
    EXPECT_EQ(word & WIZ_BUTTONS_ANY, 0x40040u);
    EXPECT_NE(word & ~WIZ_BUTTONS_ANY, 0u);    // some idle lines read low
    EXPECT_NE(~word & ~WIZ_BUTTONS_ANY, 0u);   // and some read high
}

}  // namespace
