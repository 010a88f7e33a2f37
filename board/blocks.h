// Where a program runs now, for the watchdog's stall report: read from the
// bus tap's block table (board/block_table.h), whose counts qemu's code
// bumps at every block it runs.
#pragma once

#include <stdint.h>

#include <functional>

#include "board/block_table.h"
#include "board/mailbox.h"

namespace board {

// The guest address of the block that ran most often between two readings
// of the table, with `between` called in between; where none of the table's
// blocks ran (the program sleeps or blocks in a system call) or the blocks
// outside the table ran most, the last of those that the tap noted
// (board_mailbox.block_pc).
uint32_t running_pc(const board_mailbox &mailbox, const board_block *table, const std::function<void()> &between);

// The same, with the readings 10 ms apart.
uint32_t running_pc(const board_mailbox &mailbox, const board_block *table);

}  // namespace board
