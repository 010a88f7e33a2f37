/*
 * Samples the block table's running counts twice and picks the entry that grew most in between, so
 * a block that was busy earlier but is idle now does not win.
 */
#include "board/blocks.h"

#include <time.h>

#include <algorithm>
#include <vector>

namespace board {
namespace {

struct Reading {
    uint32_t pc;
    uint64_t executions;
};

std::vector<Reading> read_table(const board_mailbox &mailbox, const board_block *table)
{
    // The acquire pairs with the tap's release, so every entry below the count is already filled;
    // the clamp keeps the loop inside the table.
    uint32_t used = std::min<uint32_t>(__atomic_load_n(&mailbox.block_count, __ATOMIC_ACQUIRE), BOARD_BLOCK_SLOTS);
    std::vector<Reading> readings(used);
    for (uint32_t i = 0; i < used; i++)
        readings[i] = Reading{__atomic_load_n(&table[i].pc, __ATOMIC_RELAXED),
                              __atomic_load_n(&table[i].executions, __ATOMIC_RELAXED)};
    return readings;
}

}  // namespace

uint32_t running_pc(const board_mailbox &mailbox, const board_block *table, const std::function<void()> &between)
{
    std::vector<Reading> first = read_table(mailbox, table);
    between();
    std::vector<Reading> second = read_table(mailbox, table);

    size_t hottest = 0;
    uint64_t most = 0;
    // An entry counts only where it held the same block both times (a
    // program started by an exec fills the table anew).
    for (size_t i = 0; i < std::min(first.size(), second.size()); i++) {
        // Skipping counts that did not grow also keeps the unsigned subtraction below from
        // wrapping.
        if (first[i].pc != second[i].pc || second[i].executions <= first[i].executions)
            continue;
        uint64_t ran = second[i].executions - first[i].executions;
        // Counts going 900 to 910 and 100 to 150 give 10 and 50: the second wins. On a tie the
        // lower entry stays.
        if (ran > most) {
            most = ran;
            hottest = i;
        }
    }
    // Entry 0 pools many blocks, so its own pc would name none of them.
    if (most == 0 || hottest == 0)
        return __atomic_load_n(&mailbox.block_pc, __ATOMIC_RELAXED);
    return second[hottest].pc;
}

uint32_t running_pc(const board_mailbox &mailbox, const board_block *table)
{
    return running_pc(mailbox, table, [] {
        // A signal may cut this sleep short, which only brings the readings closer together.
        const struct timespec apart = {0, 10 * 1000 * 1000};
        nanosleep(&apart, nullptr);
    });
}

}  // namespace board
