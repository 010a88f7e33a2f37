// The table of counted pointers against a std::map: puts, replacements and
// removals in a random order over addresses that crowd into few slots, so
// that runs form, the table doubles, and removals shift entries back.
#include <stdint.h>

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "platform/simulated/pointer_table.h"

namespace {

TEST(PointerTable, MatchesAMapThroughGrowthAndRemovals)
{
    sim::PointerTable table;
    std::map<uintptr_t, uint64_t> model;
    std::mt19937 random(7);
    // Blocks 16 bytes apart from one base, as a heap hands them out.
    std::uniform_int_distribution<uintptr_t> block(1, 60000);
    std::uniform_int_distribution<int> action(0, 2);
    for (int step = 0; step < 300000; step++) {
        uintptr_t key = 0x10000000 + block(random) * 16;
        if (action(random) != 0) {
            uint64_t cost = (uint64_t)step + 1;
            ASSERT_TRUE(table.put(key, cost));
            model[key] = cost;
        } else {
            auto found = model.find(key);
            uint64_t want = found == model.end() ? 0 : found->second;
            ASSERT_EQ(table.take(key), want) << "step " << step;
            if (found != model.end())
                model.erase(found);
        }
        ASSERT_EQ(table.size(), model.size());
    }
    for (const auto &[key, cost] : model)
        ASSERT_EQ(table.take(key), cost);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.take(0x10000010), 0u);
}

TEST(PointerTable, NullIsNeverCounted)
{
    sim::PointerTable table;
    EXPECT_EQ(table.take(0), 0u);
    ASSERT_TRUE(table.put(0x1000, 5));
    EXPECT_EQ(table.take(0), 0u);
    EXPECT_EQ(table.take(0x1000), 5u);
}

}  // namespace
