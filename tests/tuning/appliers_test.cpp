// The appliers: the values they accept, their refusals and messages, the
// bits they keep, and their bounded waits on the update bits.
#include <gtest/gtest.h>

#include "platform/regs.h"
#include "tests/support/mapped_window.h"
#include "tests/tuning/tuning_run.h"
#include "tuning/pollux_set.h"

namespace {

class Appliers : public MappedWindow {};

// The values include both ends of the 16-bit range, 65535 and 0, so this also shows that neither
// is refused. Value i goes to DPC_HTOTAL + 2 * i: the 277 at index 3 lands 6 bytes in.
TEST_F(Appliers, LcdWritesEachValueInAscendingOffsetOrder)
{
    const int32_t values[TUNE_LCD_VALUES] = {65535, 1, 37, 277, 341, 0, 17, 337};
    Output got = capture([&] { return tune_apply_lcd(w, values); });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.err, "");
    std::vector<sim::Access> log = writes();
    ASSERT_EQ(log.size(), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(log[i].offset, DPC_HTOTAL + 2u * i);
        EXPECT_EQ(log[i].width, 16);
        EXPECT_EQ(log[i].value, (uint32_t)values[i]);
    }
}

// The second case has two bad values, -1 at index 3 and 70000 at index 7, and the message must
// name index 3. In the third case the bad value comes last, so the check of all eight has to
// finish before the first write.
TEST_F(Appliers, LcdRefusesTheFirstValueOutOfRangeAndWritesNothing)
{
    const struct {
        int32_t values[TUNE_LCD_VALUES];
        const char *message;
    } cases[] = {
        {{65536, 1, 37, 277, 341, 0, 17, 337}, "pollux_set: invalid lcd timing 0: 65536\n"},
        {{397, 1, 37, -1, 341, 0, 17, 70000}, "pollux_set: invalid lcd timing 3: -1\n"},
        {{397, 1, 37, 277, 341, 0, 17, INT32_MIN}, "pollux_set: invalid lcd timing 7: -2147483648\n"},
    };
    for (const auto &c : cases) {
        sim::clear_log();
        Output got = capture([&] { return tune_apply_lcd(w, c.values); });
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.err, c.message);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(Appliers, RamWritesBothRegistersAndKeepsTheirOtherBits)
{
    // Presets leave no writes in the log, which is why exactly two are expected below without
    // clearing it first.
    sim::preset(MEMC_TIMING0, 0xFFFF);
    sim::preset(MEMC_TIMING1, 0x7FFF);
    const int32_t values[TUNE_RAM_VALUES] = {1, 9, 4, 1, 1, 1, 1};
    Output got = capture([&] { return tune_apply_ram(w, values); });
    EXPECT_EQ(got.result, 0);
    std::vector<sim::Access> log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].offset, MEMC_TIMING0);
    // All bits were set before, so what survives shows the mask: 0x0F00 in this register, and bit
    // 14 (0x4000) in the other.
    EXPECT_EQ(log[0].value, 0x0F00u | 0x1011u);
    EXPECT_EQ(log[1].offset, MEMC_TIMING1);
    // 0x9721 is the update bit 0x8000, then 1 << 12, 9 - 2 = 7 in bits 8 to 11, 4 - 2 = 2 in bits
    // 4 to 7, and 1 in the lowest four. The model clears the update bit once it takes the values,
    // which leaves 0x5721.
    EXPECT_EQ(log[1].value, 0x4000u | 0x9721u);
    EXPECT_EQ(sim::peek(MEMC_TIMING1), 0x5721u) << "the update bit was not taken";
}

// From zeroed registers the written words are the fields alone. Highest and lowest values
// alternate, so a field that spilled into its neighbour would show: 17 is stored as 15 and fills
// its four bits, while the 2 beside it is stored as 0.
TEST_F(Appliers, RamClearsTheBitsItDoesNotKeep)
{
    sim::preset(MEMC_TIMING0, 0);
    sim::preset(MEMC_TIMING1, 0);
    const int32_t values[TUNE_RAM_VALUES] = {3, 17, 2, 15, 0, 15, 0};
    capture([&] { return tune_apply_ram(w, values); });
    std::vector<sim::Access> log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].value, 0x00F0u);
    EXPECT_EQ(log[1].value, 0x8000u | 3u << 12 | 15u << 8 | 0u << 4 | 15u);
}

// The lowest value of each timing is taken as it is (tRP = 0, tWR = 0, tMRD
// = 0, tRCD = 0; tRC and tRAS of 2, which the register holds as 0).
TEST_F(Appliers, RamTakesEachTimingAtItsLowestValue)
{
    const struct {
        const char *what;
        int32_t values[TUNE_RAM_VALUES];
        uint32_t timing0, timing1;
    } cases[] = {
        {"tRP 0", {1, 9, 4, 1, 1, 0, 1}, 0x1001, 0x9721},
        {"tWR 0", {1, 9, 4, 0, 1, 1, 1}, 0x1011, 0x9720},
        {"every lowest", {1, 2, 2, 0, 0, 0, 0}, 0x0000, 0x9000},
    };
    for (const auto &c : cases) {
        sim::preset(MEMC_TIMING0, 0);
        sim::preset(MEMC_TIMING1, 0);
        sim::clear_log();
        Output got = capture([&] { return tune_apply_ram(w, c.values); });
        EXPECT_EQ(got.result, 0) << c.what;
        EXPECT_EQ(got.err, "") << c.what;
        std::vector<sim::Access> log = writes();
        ASSERT_EQ(log.size(), 2u) << c.what;
        EXPECT_EQ(log[0].value, c.timing0) << c.what;
        EXPECT_EQ(log[1].value, c.timing1) << c.what;
    }
}

// The limits follow from the field widths: a first value of 4 would reach bit 14, which is kept,
// and 18 would be stored as 16, one more than four bits hold. Where indexes 1 and 4 are both bad,
// index 1 is reported.
TEST_F(Appliers, RamRefusesTheFirstValueOutOfItsBounds)
{
    const struct {
        int32_t values[TUNE_RAM_VALUES];
        int index;
    } cases[] = {
        {{0, 9, 4, 1, 1, 1, 1}, 0},
        {{4, 9, 4, 1, 1, 1, 1}, 0},
        {{1, 1, 4, 1, 1, 1, 1}, 1},
        {{1, 18, 4, 1, 1, 1, 1}, 1},
        {{1, 18, 4, 1, 16, 1, 1}, 1},
        {{1, INT32_MIN, 4, 1, 1, 1, 1}, 1},
        {{1, 9, 1, 1, 1, 1, 1}, 2},
        {{1, 9, 18, 1, 1, 1, 1}, 2},
        {{1, 9, 4, -1, 1, 1, 1}, 3},
        {{1, 9, 4, 16, 1, 1, 1}, 3},
        {{1, 9, 4, 1, 16, 1, 1}, 4},
        {{1, 9, 4, 1, 1, -1, 1}, 5},
        {{1, 9, 4, 1, 1, 1, 16}, 6},
    };
    for (const auto &c : cases) {
        sim::clear_log();
        Output got = capture([&] { return tune_apply_ram(w, c.values); });
        EXPECT_EQ(got.result, -1) << c.index;
        EXPECT_EQ(got.err, "pollux_set: invalid RAM timing " + std::to_string(c.index) + "\n");
        // The whole log must be empty, reads included: a refusal comes before the registers are
        // even read for the bits to keep.
        EXPECT_TRUE(sim::access_log().empty());
    }
}

// Divider 9 gives 8 << 4 = 0x0080, and 64 gives 63 << 4 = 0x03F0, the full field. The 0x0C85 row
// already holds divider 9 and must come out unchanged; the rows starting from 0xFFFF and 0xFC0F
// show that the bits around the field are kept.
TEST_F(Appliers, ClkdivPutsTheDividerMinusOneIntoBits4To9)
{
    const struct {
        uint32_t before;
        int32_t divider;
        uint32_t after;
    } cases[] = {
        {0x0000, 9, 0x0080},
        {0x0C85, 9, 0x0C85},
        {0xFFFF, 1, 0xFC0F},
        {0x0000, 64, 0x03F0},
        {0xFC0F, 64, 0xFFFF},
    };
    for (const auto &c : cases) {
        sim::preset(DPC_CLKDIV0, c.before);
        Output got = capture([&] { return tune_apply_clkdiv(w, &c.divider); });
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(sim::peek(DPC_CLKDIV0), c.after) << c.divider;
    }
}

// Divider 0 would be stored as -1, and 65 as 64, which needs a seventh bit and would run into bit
// 10.
TEST_F(Appliers, ClkdivRefusesDividersOutside1To64)
{
    for (int32_t divider : {0, 65, -1, INT32_MAX}) {
        sim::clear_log();
        Output got = capture([&] { return tune_apply_clkdiv(w, &divider); });
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.err, "pollux_set: invalid lcd clkdiv0: " + std::to_string(divider) + "\n");
        EXPECT_TRUE(sim::access_log().empty());
    }
}

// The multiplier is the MHz value divided by 3, rounded toward zero: 533 gives 177, and -2, -1 and
// 2 all give 0, so they are accepted. For 533 the PLL word is 177 << 8 | 0x240000 = 0x24B100. It
// must be written before CLK_MODE gets its update bit, 0x8000, with the other bits of that
// register kept.
TEST_F(Appliers, CpuclkProgramsThePllAndRequestsTheUpdate)
{
    const struct {
        int32_t mhz;
        uint32_t multiplier;
    } cases[] = {{533, 177}, {3071, 1023}, {0, 0}, {-1, 0}, {-2, 0}, {2, 0}, {3, 1}, {27, 9}};
    for (const auto &c : cases) {
        sim::preset(CLK_MODE, 0x12340001);
        sim::clear_log();
        Output got = capture([&] { return tune_apply_cpuclk(w, &c.mhz); });
        EXPECT_EQ(got.result, 0) << c.mhz;
        EXPECT_EQ(got.err, "");
        std::vector<sim::Access> log = writes();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].offset, CLK_CPU_PLL);
        EXPECT_EQ(log[0].width, 32);
        EXPECT_EQ(log[0].value, c.multiplier << 8 | 0x240000u) << c.mhz;
        EXPECT_EQ(log[1].offset, CLK_MODE);
        EXPECT_EQ(log[1].value, 0x12348001u);
        EXPECT_EQ(sim::peek(CLK_MODE), 0x12340001u) << "the update bit was not taken";
    }
}

// 3072 / 3 = 1024 is one too many, and -3 / 3 = -1 is the first negative result. Unlike the other
// appliers, this one prints nothing, so a caller learns of the refusal from the result alone.
TEST_F(Appliers, CpuclkRefusesAMultiplierOutside0To1023Silently)
{
    for (int32_t mhz : {3072, -3, -5, INT32_MAX, INT32_MIN}) {
        sim::clear_log();
        Output got = capture([&] { return tune_apply_cpuclk(w, &mhz); });
        EXPECT_EQ(got.result, -1) << mhz;
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(sim::access_log().empty());
    }
}

// A stuck update bit ends the wait but is not an error: both appliers still return 0. The clock
// register is read once more than the bound after its last write, the memory register exactly as
// often as the bound.
TEST_F(Appliers, UpdatePollsStopAfterTheirBoundWhenTheBitSticks)
{
    sim::set_memory_update_sticks(true);
    sim::set_clock_update_sticks(true);
    const int32_t ram[TUNE_RAM_VALUES] = {1, 9, 4, 1, 1, 1, 1};
    EXPECT_EQ(tune_apply_ram(w, ram), 0);
    EXPECT_EQ(reads_after_last_write(MEMC_TIMING1), (size_t)TUNE_POLL_LIMIT);
    const int32_t mhz = 533;
    EXPECT_EQ(tune_apply_cpuclk(w, &mhz), 0);
    EXPECT_EQ(reads_after_last_write(CLK_MODE), 1 + (size_t)TUNE_POLL_LIMIT);
    // The counts above follow the constant, so they would still pass if it changed; this line pins
    // its value.
    EXPECT_EQ(TUNE_POLL_LIMIT, 0x100000u);
}

// The counterpart of the stuck case: a few reads are allowed, since the exact number depends on
// how soon the model clears the bit, but a loop that ran on to its bound would fail.
TEST_F(Appliers, UpdatePollsEndOnceTheBitClears)
{
    const int32_t ram[TUNE_RAM_VALUES] = {1, 9, 4, 1, 1, 1, 1};
    EXPECT_EQ(tune_apply_ram(w, ram), 0);
    EXPECT_LE(reads_after_last_write(MEMC_TIMING1), 4u);
    EXPECT_EQ(sim::peek(MEMC_TIMING1) & MEMC_TIMING1_UPDATE, 0u);
    const int32_t mhz = 533;
    EXPECT_EQ(tune_apply_cpuclk(w, &mhz), 0);
    EXPECT_LE(reads_after_last_write(CLK_MODE), 4u);
    EXPECT_EQ(sim::peek(CLK_MODE) & CLK_MODE_UPDATE, 0u);
}

}  // namespace
