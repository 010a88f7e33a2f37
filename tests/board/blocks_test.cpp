// Where the watchdog says a stalled program runs (board/blocks.h): the block
// whose count the tap's code moved most between the two readings, else the
// block the tap last noted in the mailbox.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/blocks.h"

namespace {

const uint32_t noted_pc = 0x00012340;    // the mailbox's block_pc

struct Table {
    board_mailbox mailbox{};
    std::vector<board_block> blocks;

    // Entry 0 (the blocks without an entry) and three blocks.
    Table() : blocks(8)
    {
        blocks[1] = board_block{100, 0x00010000, 4};
        blocks[2] = board_block{100, 0x00010010, 6};
        blocks[3] = board_block{100, 0x00010020, 2};
        mailbox.block_count = 4;
        mailbox.block_pc = noted_pc;
    }
};

struct Case {
    const char *name;
    std::function<void(Table &)> between;    // what the program runs between the readings
    uint32_t expected;
};

const Case cases[] = {
    {"the block that ran most", [](Table &t) {
         t.blocks[1].executions += 3;
         t.blocks[2].executions += 5;
         t.blocks[3].executions += 1;
     }, 0x00010010},
    {"nothing ran: the noted block (a system call's)", [](Table &) {}, noted_pc},
    {"the blocks outside the table ran most: the noted one", [](Table &t) {
         t.blocks[0].executions += 50;
         t.blocks[3].executions += 1;
     }, noted_pc},
    {"an entry that now holds another block does not count", [](Table &t) {
         t.blocks[1] = board_block{500, 0x00020000, 3};
         t.blocks[3].executions += 1;
     }, 0x00010020},
    {"an entry filled after the first reading does not count", [](Table &t) {
         t.blocks[4] = board_block{500, 0x00020000, 3};
         t.mailbox.block_count = 5;
         t.blocks[2].executions += 1;
     }, 0x00010010},
    {"a table started anew (an exec) counts its entries held both times", [](Table &t) {
         t.mailbox.block_count = 2;
         t.blocks[1].executions += 2;
         t.blocks[2].executions += 9;
     }, 0x00010000},
};

TEST(RunningPc, IsTheBlockThatRanMostBetweenTheReadingsElseTheNotedOne)
{
    for (const Case &c : cases) {
        Table table;
        uint32_t pc = board::running_pc(table.mailbox, table.blocks.data(), [&] { c.between(table); });
        EXPECT_EQ(pc, c.expected) << c.name;
    }
}

}  // namespace
