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

// device_tests is linked with --wrap for sys_clock (by its C++ name,
// _Z9sys_clockv): every clock reading comes through here, and while a test
// marks them, each notes the instruction counter's value at that moment.
extern "C" clock_t __real__Z9sys_clockv(void);

namespace {

enum { MARKS = 16 };
int marking_counter = -1;
uint64_t marks[MARKS];
int marked;

}  // namespace

extern "C" clock_t __wrap__Z9sys_clockv(void)
{
    if (marking_counter >= 0) {
        uint64_t count = 0;
        if (read(marking_counter, &count, sizeof count) == (ssize_t)sizeof count && marked < MARKS)
            marks[marked] = count;
        marked++;
    }
    return __real__Z9sys_clockv();
}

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
    // The clock moves by 100 at every reading, so a wait of 600 ticks reads
    // it 7 times: the start, at once the first check, and 5 more checks,
    // each after a spin. The counter's value at every reading shows what ran
    // between two readings; the reading itself costs the same every time.
    sim::set_clock(0);
    sim::set_clock_auto_step(100);
    marked = 0;
    marking_counter = counter;
    instructions_of(counter, [] { wiz_delay_ticks(600); }, 1);
    marking_counter = -1;
    ASSERT_EQ(marked, 7);
    const uint64_t first = marks[1] - marks[0];   // no spin before the first check

    // A pass spins what wiz_spin(1024) on its own runs, give or take the
    // instructions of the wait's loop around the call: a few in an optimised
    // build, some dozens where the sanitizers instrument an unoptimised one.
    // That is 256 iterations within 32, and never 16 (wiz_spin(64)) or 128.
    const uint64_t nothing = instructions_of(counter, [] {});
    const double spin1024 = (double)(spin(1024) - nothing);
    const double iteration = (double)(spin(8) - spin(4));
    for (int i = 1; i < 6; i++) {
        const uint64_t pass = marks[i + 1] - marks[i];
        const double spun = 256 + ((double)pass - (double)first - spin1024) / iteration;
        EXPECT_NEAR(spun, 256, 32) << "pass " << i << ": " << pass - first << " instructions of spin, "
                                   << spin1024 << " in wiz_spin(1024)";
    }
}

}  // namespace
