// Reading tuning strings and applying them: results, messages on their
// streams, apply order, and nothing applied after a value that cannot be read.
#include <gtest/gtest.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "tests/support/mapped_window.h"
#include "tests/tuning/tuning_run.h"
#include "tuning/pollux_set.h"

namespace {

// A string literal rather than a variable, so that the preprocessor can join it to the literal
// before it in an expected message. It repeats the lcd_timings format from the key table and must
// change with it.
#define LCD_FORMAT_LINE "  valid format is: <htotal,hswidth,hastart,haend,vtotal,vswidth,vastart,vaend>\n"

// One string to apply and what the call must give back. The texts are compared whole, so order,
// padding and newlines all count; err is what remains after capture drops the validation layer's
// reports.
struct Case {
    const char *text;
    int result;
    const char *out;
    const char *err;
};

// Only a value that cannot be parsed gives -1; unknown items and values refused by an applier
// still give 0. A parser takes just the characters of its number, so "cpuclk=533dpc_clkdiv0=9"
// holds two settings, and the newline after "cpuclk=533" becomes an item of its own. The CPU
// limits follow from 9 * MHz / 27, truncated toward zero: -1 gives 0 and passes, -5 gives -1 and
// 3072 gives 1024, both outside 0 to 1023. For RAM timing 1, 18 - 2 = 16 exceeds 15.
const Case cases[] = {
    {"", 0, "", ""},
    {" ;; ;  ;", 0, "", ""},
    {"foo=1;cpuclk=533", 0, "applied: cpuclk\n", "unhandled param: foo=1\n"},
    {"foo bar;cpuclk=533", 0, "applied: cpuclk\n", "unhandled param: foo bar\n"},
    {"cpuclk 533", 0, "", "unhandled param: cpuclk 533\n"},
    {"CPUCLK=533", 0, "", "unhandled param: CPUCLK=533\n"},
    {"cpuclk", 0, "", "unhandled param: cpuclk\n"},
    {"\tcpuclk=533", 0, "", "unhandled param: \tcpuclk=533\n"},
    {"cpuclk=533\n", 0, "applied: cpuclk\n", "unhandled param: \n\n"},
    {"lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9", 0, "applied: lcd_timings, dpc_clkdiv0\n", ""},
    {"ram_timings=2,9,4,1,1,1,1", 0, "applied: ram_timings\n", ""},
    {"ram_timings=2,9,4,1,1,0,1", 0, "applied: ram_timings\n", ""},   // tRP 0
    {"ram_timings=2,9,4,0,1,1,1", 0, "applied: ram_timings\n", ""},   // tWR 0
    {"cpuclk=533dpc_clkdiv0=9", 0, "applied: dpc_clkdiv0, cpuclk\n", ""},
    {"cpuclk=5 33", 0, "applied: cpuclk\n", "unhandled param: 33\n"},
    {"dpc_clkdiv0=9;clkdiv0=5", 0, "applied: dpc_clkdiv0, clkdiv0\n", ""},
    {"cpuclk=100;cpuclk=533", 0, "applied: cpuclk\n", ""},
    // The parsers' refusals: the whole rest of the string, padded to ten.
    {"lcd_timings=1,2,3", -1, "", "pollux_set parser: error at 1,2,3     \n" LCD_FORMAT_LINE},
    {"cpuclk=", -1, "", "pollux_set parser: error at           \n  valid format is: <MHZ>\n"},
    {"cpuclk=x;lcd_timings=397,1,37,277,341,0,17,337", -1, "",
     "pollux_set parser: error at x;lcd_timings=397,1,37,277,341,0,17,337\n  valid format is: <MHZ>\n"},
    {"dpc_clkdiv0=9;ram_timings=4,9,4,1,1,1,1", -1, "",
     "pollux_set parser: error at 4,9,4,1,1,1,1\n  valid format is: <CAS,tRC,tRAS,tWR,tMRD,tRP,tRCD>\n"},
    {"foo;clkdiv0=-", -1, "",
     "unhandled param: foo\npollux_set parser: error at -         \n  valid format is: <divider>\n"},
    // The appliers' refusals: the other settings still go in.
    {"lcd_timings=397,1,37,277,341,0,17,-5", 0, "",
     "unhandled param: -5\npollux_set: invalid lcd timing 7: -5\n"
     "pollux_set: failed to apply lcd_timings (bad value?)\n"},
    {"cpuclk=-5", 0, "", "pollux_set: failed to apply cpuclk (bad value?)\n"},
    {"cpuclk=-1", 0, "applied: cpuclk\n", ""},
    {"cpuclk=3072;lcd_timings=397,1,37,277,341,0,17,337", 0, "applied: lcd_timings\n",
     "pollux_set: failed to apply cpuclk (bad value?)\n"},
    {"ram_timings=2,18,4,1,1,1,1;clkdiv0=9", 0, "applied: clkdiv0\n",
     "pollux_set: invalid RAM timing 1\npollux_set: failed to apply ram_timings (bad value?)\n"},
    {"cpuclk=9999;clkdiv0=0;lcd_timings=65536,0,0,0,0,0,0,0", 0, "",
     "pollux_set: invalid lcd timing 0: 65536\npollux_set: failed to apply lcd_timings (bad value?)\n"
     "pollux_set: invalid lcd clkdiv0: 0\npollux_set: failed to apply clkdiv0 (bad value?)\n"
     "pollux_set: failed to apply cpuclk (bad value?)\n"},
};

// Makes gtest show a case by its quoted string instead of the raw bytes of the struct. It has to
// stay in the namespace of Case, where gtest's lookup finds it.
void PrintTo(const Case &c, std::ostream *os) { *os << testing::PrintToString(std::string(c.text)); }

class TuningString : public MappedWindow, public ::testing::WithParamInterface<Case> {};

TEST_P(TuningString, GivesItsResultAndMessages)
{
    const Case &c = GetParam();
    Output got = capture([&] { return pollux_set(w, c.text); });
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    // The whole string is read before the first applier runs, so even a good divider ahead of the
    // bad item must leave no access, not even a read.
    if (c.result < 0) {
        EXPECT_TRUE(sim::access_log().empty()) << "a refused string touched the registers";
    }
}

// The tests are named by row index, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, TuningString, ::testing::ValuesIn(cases));

class PolluxSet : public MappedWindow {};

// A null pointer gives -1 before any reading, unlike the empty string, which succeeds with nothing
// to do.
TEST_F(PolluxSet, NullTextIsRefusedSilently)
{
    Output got = capture([&] { return pollux_set(w, nullptr); });
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(sim::access_log().empty());
}

TEST_F(PolluxSet, AppliesInTableOrderWhateverTheStringOrder)
{
    Output got = capture([&] {
        return pollux_set(w, "cpuclk=533;clkdiv0=9;ram_timings=2,9,4,1,1,1,1;"
                             "lcd_timings=397,1,37,277,341,0,17,337");
    });
    EXPECT_EQ(got.out, "applied: lcd_timings, ram_timings, clkdiv0, cpuclk\n");
    std::vector<uint32_t> offsets;
    // Reads are left out because register updates and the polls on the update bits add their own.
    for (const sim::Access &access : writes())
        offsets.push_back(access.offset);
    // The order within an applier matters too: MEMC_TIMING1 and CLK_MODE carry the update bits, so
    // each comes after the register whose new value it puts into effect.
    const std::vector<uint32_t> expected = {DPC_HTOTAL,  DPC_HSWIDTH,  DPC_HASTART,  DPC_HAEND,   DPC_VTOTAL,
                                            DPC_VSWIDTH, DPC_VASTART,  DPC_VAEND,    MEMC_TIMING0, MEMC_TIMING1,
                                            DPC_CLKDIV0, CLK_CPU_PLL, CLK_MODE};
    EXPECT_EQ(offsets, expected);
}

TEST_F(PolluxSet, FixedDisplayStringWritesTimingsAndDivider)
{
    // The divider is merged into the register's present value; starting from zero lets the test
    // compare the whole register.
    sim::preset(DPC_CLKDIV0, 0);
    capture([&] { return pollux_set(w, "lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9"); });
    // The last entry is the divider: 9 is stored as 9 - 1 = 8, which in its field reads 0x0080.
    const uint32_t values[] = {397, 1, 37, 277, 341, 0, 17, 337, 0x0080};
    // From here on w is the list of writes and hides the window of the same name, so pollux_set
    // has to be called above this line.
    std::vector<sim::Access> w = writes();
    // An assertion, because the loop and w[8] below would index out of bounds with another count.
    ASSERT_EQ(w.size(), 9u);
    for (size_t i = 0; i < w.size(); i++) {
        EXPECT_EQ(w[i].width, 16);
        EXPECT_EQ(w[i].value, values[i]) << i;
    }
    EXPECT_EQ(w[8].offset, DPC_CLKDIV0);
}

// Both names store into the same tune_divider but set separate flags. The 5 overwrites the 9
// before anything is applied, so both writes carry 5 - 1 = 4.
TEST_F(PolluxSet, BothDividerNamesApplyTheLastValueTwice)
{
    capture([&] { return pollux_set(w, "dpc_clkdiv0=9;clkdiv0=5"); });
    std::vector<sim::Access> w = writes();
    ASSERT_EQ(w.size(), 2u);
    for (const sim::Access &a : w) {
        EXPECT_EQ(a.offset, DPC_CLKDIV0);
        EXPECT_EQ(field_get(DPC_CLKDIV0_DIVIDER, a.value), 4u);
    }
}

// Both values go to one table entry with one flag, so 100 is overwritten during reading and never
// reaches the PLL.
TEST_F(PolluxSet, ARepeatedKeyIsAppliedOnceWithItsLastValue)
{
    capture([&] { return pollux_set(w, "cpuclk=100;cpuclk=533"); });
    std::vector<sim::Access> w = writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].offset, CLK_CPU_PLL);
    // 9 * 533 / 27 truncates to 177, or 0xB1, which sits above the low eight bits; the 0x00240000
    // part is the fixed P field.
    EXPECT_EQ(w[0].value, 0x0024B100u);  // 533 MHz
    EXPECT_EQ(w[1].offset, CLK_MODE);
}

// The parsed values are globals that outlive a call, but the flags saying which were read are
// local to it.
TEST_F(PolluxSet, ACallAppliesOnlyWhatItReadItself)
{
    capture([&] { return pollux_set(w, "cpuclk=533;lcd_timings=397,1,37,277,341,0,17,337"); });
    // Without this the first call's writes would be counted as well.
    sim::clear_log();
    Output got = capture([&] { return pollux_set(w, "dpc_clkdiv0=9"); });
    EXPECT_EQ(got.out, "applied: dpc_clkdiv0\n");
    std::vector<sim::Access> w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].offset, DPC_CLKDIV0);
}

// 5000 MHz gives M = 1666, above 1023. The divider comes earlier in the table, and nothing rolls
// it back.
TEST_F(PolluxSet, EarlierSettingsStayWrittenWhenALaterOneIsRefused)
{
    Output got = capture([&] { return pollux_set(w, "dpc_clkdiv0=3;cpuclk=5000"); });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(field_get(DPC_CLKDIV0_DIVIDER, sim::peek(DPC_CLKDIV0)), 2u);
    EXPECT_EQ(got.out, "applied: dpc_clkdiv0\n");
}

TEST_F(PolluxSet, AValueLeftByTheListParsersIsReadAsTheNextItem)
{
    // The blank in front of the last number ends the list; the blank is then
    // skipped as a separator and the number reported on its own.
    Output got = capture([&] { return pollux_set(w, "lcd_timings=397,1,37,277,341,0,17, 337"); });
    EXPECT_EQ(got.err, "unhandled param: 337\n");
    EXPECT_EQ(got.out, "applied: lcd_timings\n");
    // The number scanner skips blanks, so 337 was already stored as the eighth timing although it
    // is also reported as unhandled.
    EXPECT_EQ(sim::peek(DPC_VAEND), 337u);
}

// The handheld's 32-bit long saturates numbers that do not fit; the desktop
// build must read them the same way instead of wrapping them into range.
TEST_F(PolluxSet, NumbersBeyond32BitsSaturateAsOnTheHandheld)
{
    // 4294967829 saturates to 0xFFFFFFFF, which the applier sees as -1: M = 0.
    // Wrapped, it would be 533 and give M = 177.
    Output got = capture([&] { return pollux_set(w, "cpuclk=4294967829"); });
    EXPECT_EQ(got.out, "applied: cpuclk\n");
    // With M = 0 only the fixed P field is left.
    EXPECT_EQ(sim::peek(CLK_CPU_PLL), 0x00240000u);

    // 4294967697 saturates to 2147483647 and is refused; wrapped, it would be 401.
    got = capture([&] { return pollux_set(w, "lcd_timings=4294967697,1,37,277,341,0,17,337"); });
    EXPECT_EQ(got.err, "pollux_set: invalid lcd timing 0: 2147483647\n"
                       "pollux_set: failed to apply lcd_timings (bad value?)\n");
    EXPECT_EQ(got.out, "");
}

TEST_F(PolluxSet, StuckUpdateBitsEndTheirPollsAndTheCallSucceeds)
{
    sim::set_clock_update_sticks(true);
    sim::set_memory_update_sticks(true);
    Output got = capture([&] { return pollux_set(w, "ram_timings=2,9,4,1,1,1,1;cpuclk=533"); });
    // Running out of polls is not an error: both appliers return success either way.
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.out, "applied: ram_timings, cpuclk\n");
    EXPECT_EQ(got.err, "");
    // The read that belongs to the register update comes before the write, so only the polling
    // loop is counted.
    EXPECT_EQ(reads_after_last_write(MEMC_TIMING1), (size_t)TUNE_POLL_LIMIT);
    // The CPU applier reads CLK_MODE once before its loop, hence one more than the limit.
    EXPECT_EQ(reads_after_last_write(CLK_MODE), (size_t)TUNE_POLL_LIMIT + 1);
}

}  // namespace
