// The tick source, the busy-wait on it and the profiling mark, on the
// simulated handheld's virtual clock; and the proof that wiz_spin's loop
// survives the optimisers.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "device/wiz.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

class Timing : public FreshHandheld {};

TEST_F(Timing, TicksAreTheClock)
{
    sim::set_clock(1234);
    sim::set_clock_auto_step(0);
    EXPECT_EQ(wiz_ticks(), 1234);
    sim::set_clock(0xFFFFFFFFu);
    EXPECT_EQ((uint32_t)wiz_ticks(), 0xFFFFFFFFu);
}

// The wait reads the clock once at the start and then until the difference
// reaches n, spinning between readings: with the clock moving by step at
// each reading, it ends at the first reading at least n after the start,
// wherever the counter starts, across the signed and the unsigned wrap.
TEST_F(Timing, DelayEndsAfterTheTicksEvenWhenTheCounterWraps)
{
    struct Case {
        uint32_t start;
        uint32_t step;
        unsigned ticks;
    } cases[] = {
        {0, 100, 0},
        {0, 100, 1},
        {0, 100, 150},
        {0, 1000, 2000000},
        {0x7FFFFF00u, 100, 100000},      // clock_t turns negative on the way
        {0xFFFFFF00u, 100, 100000},      // the 32-bit count wraps to 0
        {0xFFFFFFFFu, 1, 150},
    };
    for (const Case &c : cases) {
        sim::reset();
        sim::set_clock(c.start);
        sim::set_clock_auto_step(c.step);
        wiz_delay_ticks(c.ticks);
        uint64_t after_start = c.ticks == 0 ? 1 : (c.ticks + c.step - 1) / c.step;
        EXPECT_EQ(sim::clock_readings(), after_start + 1) << std::hex << c.start << " " << std::dec << c.ticks;
        EXPECT_EQ(sim::clock_now(), (uint32_t)(c.start + (after_start + 1) * c.step));
    }
}

TEST_F(Timing, ZeroTicksReadsTheClockTwice)
{
    sim::set_clock_auto_step(0);          // a clock that never moves
    wiz_delay_ticks(0);
    EXPECT_EQ(sim::clock_readings(), 2u);
}

TEST_F(Timing, ProfileMarkAlternatesBetweenStartAndPrint)
{
    sim::set_clock_auto_step(0);
    auto mark_at = [](uint32_t ticks) {
        sim::set_clock(ticks);
        return stdout_of(wiz_profile_mark);
    };
    EXPECT_EQ(mark_at(1000), "");
    EXPECT_EQ(mark_at(1500), "500\n");
    EXPECT_EQ(mark_at(2000), "");
    EXPECT_EQ(mark_at(2000), "0\n");
    // Across the wrap, the handheld's 32-bit difference.
    EXPECT_EQ(mark_at(0xFFFFFF00u), "");
    EXPECT_EQ(mark_at(0x100), "512\n");
}

TEST_F(Timing, ProfileMarkTakenAtTickZeroMeansNoMeasurement)
{
    sim::set_clock_auto_step(0);
    auto mark_at = [](uint32_t ticks) {
        sim::set_clock(ticks);
        return stdout_of(wiz_profile_mark);
    };
    EXPECT_EQ(mark_at(0), "");
    EXPECT_EQ(mark_at(700), "");          // starts again instead of printing
    EXPECT_EQ(mark_at(1000), "300\n");
}

// Not a timed test: the check compiles device/timing.cpp with g++ and
// arm-linux-gnueabi-g++ at -O2 and -O3 for both backends and reads the
// disassembly for the loop's backward branch.
TEST(SpinLoop, SurvivesOptimisationOnBothCompilers)
{
    std::string file = __FILE__;
    std::string root = file.substr(0, file.rfind("/tests/device/"));
    std::string command = "bash '" + root + "/tests/device/spin_loop_check.sh' '" + root + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("wiz_spin keeps its loop in 8 of 8 builds"), std::string::npos) << output;
}

}  // namespace
