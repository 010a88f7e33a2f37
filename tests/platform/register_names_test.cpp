// The names the model gives registers in what it reports (the board's
// messages name the block of a refused access), and what a peek of an
// offset without a register gives.
#include <gtest/gtest.h>

#include "platform/regs.h"
#include "platform/simulated/sim.h"

namespace {

TEST(RegisterNames, EachOffsetIsNamedByItsBlock)
{
    sim::reset();
    const struct {
        uint32_t offset;
        const char *block;
    } cases[] = {
        {DPC_HTOTAL, "display controller"}, {MLC_L1_ADDRESS, "layer controller"}, {CLK_MODE, "clock unit"},
        {MLC_BASE + MLC_SIZE - 4, "layer controller"},   // a gap inside a block is still the block's
        {0x1000, "no block"},                            // between the blocks
        {REGISTER_WINDOW_SIZE - 2, "no block"},
        {REGISTER_WINDOW_SIZE, "no block"},              // outside the window
        {0xFFFFFFFE, "no block"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sim::register_block(c.offset), c.block) << std::hex << c.offset;
        if (sim::register_width(c.offset) == 0) {
            EXPECT_EQ(sim::peek(c.offset), 0u) << std::hex << c.offset;
        }
    }
    EXPECT_TRUE(sim::guest_errors().empty());
}

// Each block owns its span of the window from its first to its last
// halfword, and nothing on either side of it.
TEST(RegisterNames, EachBlockOwnsItsSpanAndNothingBeside)
{
    const struct {
        const char *block;
        uint32_t base, size;
    } blocks[] = {
        {"display controller", DPC_BASE, DPC_SIZE}, {"layer controller", MLC_BASE, MLC_SIZE},
        {"gpio", GPIO_BASE, GPIO_SIZE},             {"clock unit", CLK_BASE, CLK_SIZE},
        {"memory controller", MEMC_BASE, MEMC_SIZE},
    };
    for (const auto &b : blocks) {
        EXPECT_EQ(sim::register_block(b.base), b.block);
        EXPECT_EQ(sim::register_block(b.base + b.size - 2), b.block);
        EXPECT_EQ(sim::register_block(b.base - 2), "no block") << b.block;
        EXPECT_EQ(sim::register_block(b.base + b.size), "no block") << b.block;
    }
}

}  // namespace
