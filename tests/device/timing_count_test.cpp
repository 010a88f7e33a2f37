// How long the busy-waits spin, counted in instructions: wiz_spin(n) runs
// n/4 iterations, and wiz_delay_ticks spins wiz_spin(1024) between two
// clock readings. The counts are exact (tests/support/code_watch.h), so they
// are compared exactly, whatever each iteration costs in the build at hand.
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "device/wiz.h"
#include "platform/sys.h"
#include "tests/support/code_watch.h"
#include "tests/support/fresh_handheld.h"

// device_tests is linked with --wrap for sys_clock (by its C++ name,
// _ZN3sim9sys_clockEv): every clock reading comes through here, and while a test
// marks them, each is a mark of the instruction count.
extern "C" clock_t __real__ZN3sim9sys_clockEv(void);

namespace {

bool marking_readings;

}  // namespace

extern "C" clock_t __wrap__ZN3sim9sys_clockEv(void)
{
    if (marking_readings)
        code_watch_mark();
    return __real__ZN3sim9sys_clockEv();
}

namespace {

class SpinCount : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        std::string how;
        if (!code_watch_usable(&how))
            GTEST_SKIP() << how;
        std::cout << "(" << how << ")\n";
    }

    // What wiz_spin runs for each count, counted in one go: each three
    // times, the least kept (see below: noise only ever adds).
    static std::vector<uint64_t> spins(const std::vector<unsigned> &counts)
    {
        std::vector<std::function<void()>> bodies;
        for (int run = 0; run < 3; run++)
            for (unsigned n : counts)
                bodies.push_back([n] { wiz_spin(n); });
        const std::vector<uint64_t> all = instructions_of_each(bodies);
        std::vector<uint64_t> least(counts.size(), UINT64_MAX);
        for (size_t i = 0; i < all.size(); i++)
            least[i % counts.size()] = std::min(least[i % counts.size()], all[i]);
        return least;
    }
};

TEST_F(SpinCount, SpinRunsAQuarterOfItsCount)
{
    // wiz_spin(n) runs n >> 2 iterations: what it runs grows exactly where n
    // reaches a multiple of 4, and nowhere else.
    const std::vector<uint64_t> small = spins({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    for (unsigned n = 1; n <= 16; n++)
        if (n % 4 == 0)
            EXPECT_GT(small[n], small[n - 1]) << "wiz_spin(" << n << ") runs no more than wiz_spin(" << n - 1 << ")";
        else
            EXPECT_EQ(small[n], small[n - 1]) << "wiz_spin(" << n << ") against wiz_spin(" << n - 1 << ")";

    // And on: the compiler may unroll the loop (the ARM build runs two
    // iterations a pass), but every 8 iterations cost the same. From 8
    // iterations (32) to 256 (1024) and on to 1024 (4096).
    const std::vector<uint64_t> large = spins({4, 36, 32, 1024, 4096});
    const uint64_t eight = large[1] - large[0];
    ASSERT_GT(eight, 0u);
    EXPECT_EQ(large[3] - large[2], 31 * eight);
    EXPECT_EQ(large[4] - large[3], 96 * eight);
}

TEST_F(SpinCount, EachPassOfTheDelaySpinsWizSpin1024)
{
    // The clock moves by 100 at every reading, so a wait of 600 ticks reads
    // it 7 times: the start, at once the first check, and 5 more checks,
    // each after a spin. The count at every reading shows what ran between
    // two readings; the reading itself costs the same every time.
    //
    // A sanitizer's runtime now and then does some work of its own inside a
    // call (the thread sanitizer switching its trace, say), which only ever
    // adds to a count. So every count is taken three times and the least
    // kept: noise cannot make a pass look short, and a short spin is short
    // in every run.
    const int runs = 3;
    std::vector<uint64_t> least;
    for (int run = 0; run < runs; run++) {
        sim::set_clock(0);
        sim::set_clock_auto_step(100);
        marking_readings = true;
        const InstructionMarks wait = instructions_with_marks([] { wiz_delay_ticks(600); });
        marking_readings = false;
        const std::vector<uint64_t> &marks = wait.marks;
        ASSERT_EQ(marks.size(), 7u);
        for (size_t i = 0; i + 1 < marks.size(); i++) {
            const uint64_t between = marks[i + 1] - marks[i];
            if (run == 0)
                least.push_back(between);
            else
                least[i] = std::min(least[i], between);
        }
    }
    const uint64_t first = least[0];   // no spin before the first check

    // A pass spins what wiz_spin(1024) on its own runs, give or take the
    // instructions of the wait's loop around the call: a few in an optimised
    // build, some dozens where the sanitizers instrument an unoptimised one.
    // That is 256 iterations within 32, and never 16 (wiz_spin(64)) or 128.
    const std::vector<std::function<void()>> kinds = {
        [] {}, [] { wiz_spin(1024); }, [] { wiz_spin(4); }, [] { wiz_spin(36); }};
    std::vector<std::function<void()>> bodies;
    for (int run = 0; run < runs; run++)
        bodies.insert(bodies.end(), kinds.begin(), kinds.end());
    const std::vector<uint64_t> all = instructions_of_each(bodies);
    std::vector<uint64_t> counts(kinds.size(), UINT64_MAX);
    for (size_t i = 0; i < all.size(); i++)
        counts[i % kinds.size()] = std::min(counts[i % kinds.size()], all[i]);
    const double spin1024 = (double)(counts[1] - counts[0]);
    const double iteration = (double)(counts[3] - counts[2]) / 8;   // as above
    for (int i = 1; i < 6; i++) {
        const uint64_t pass = least[i];
        const double spun = 256 + ((double)pass - (double)first - spin1024) / iteration;
        EXPECT_NEAR(spun, 256, 32) << "pass " << i << ": " << pass - first << " instructions of spin, "
                                   << spin1024 << " in wiz_spin(1024)";
    }
}

}  // namespace
