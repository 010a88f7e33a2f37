// How long the busy-waits spin, counted in instructions: wiz_spin(n) runs
// n/4 iterations, and wiz_delay_ticks spins wiz_spin(1024) between two
// clock readings. The counter is exact for a loop of register instructions,
// so the counts are compared exactly, whatever each iteration costs in the
// build at hand.
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "device/wiz.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"
#include "tests/support/perf_events.h"

namespace {

class SpinCount : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        std::string why;
        if (!perf_events_usable(&why))
            GTEST_SKIP() << why;
        counter = open_instruction_counter();
        ASSERT_GE(counter, 0);
    }

    void TearDown() override
    {
        if (counter >= 0)
            close(counter);
        FreshHandheld::TearDown();
    }

    uint64_t spin(unsigned n)
    {
        return instructions_of(counter, [n] { wiz_spin(n); });
    }

    int counter = -1;
};

TEST_F(SpinCount, SpinRunsAQuarterOfItsCount)
{
    // wiz_spin(4) runs one iteration; every further iteration adds the same
    // number of instructions.
    const uint64_t one = spin(4);
    const uint64_t iteration = spin(8) - one;
    ASSERT_GT(iteration, 0u);
    ASSERT_LT(iteration, 64u);
    // (count, iterations): 5 to 7 still run one, 7 >> 2 being 1.
    const struct {
        unsigned count;
        uint64_t iterations;
    } cases[] = {{5, 1}, {6, 1}, {7, 1}, {8, 2}, {11, 2}, {12, 3}, {1024, 256}, {4096, 1024}};
    for (const auto &c : cases)
        EXPECT_EQ(spin(c.count), one + (c.iterations - 1) * iteration) << "wiz_spin(" << c.count << ")";
}

TEST_F(SpinCount, EachPassOfTheDelaySpinsWizSpin1024)
{
    // The clock moves by step at every reading, so wiz_delay_ticks(k * step)
    // makes exactly k passes (a spin, then a reading). Passes beyond the
    // first cost one clock reading and one wiz_spin(1024) each, plus the
    // loop's own compare and branch.
    const uint32_t step = 100;
    auto delay = [this, step](unsigned passes) {
        return instructions_of(counter, [step, passes] {
            sim::set_clock(0);
            sim::set_clock_auto_step(step);
            wiz_delay_ticks(passes * step);
        });
    };
    auto readings = [this](int count) {
        return instructions_of(counter, [count] {
            for (int i = 0; i < count; i++)
                sys_clock();
        });
    };
    const unsigned extra = 100;
    const double per_pass = (double)(delay(1 + extra) - delay(1)) / extra;
    const double per_reading = (double)(readings(1 + extra) - readings(1)) / extra;
    // wiz_spin(1024) on its own, without what counting costs.
    const uint64_t nothing = instructions_of(counter, [] {});
    const double spin1024 = (double)(spin(1024) - nothing);
    const uint64_t iteration = spin(8) - spin(4);
    // What a pass spins, in iterations of wiz_spin's loop: 256, give or take
    // the few instructions of the loops around the spin and the readings.
    const double spun = (per_pass - per_reading - spin1024) / (double)iteration + 256;
    EXPECT_NEAR(spun, 256, 8) << per_pass << " per pass, " << per_reading << " per reading, " << spin1024
                              << " per wiz_spin(1024)";
}

}  // namespace
