/* The tap's side of the block table (board/block_table.h): an entry and an
 * inline execution count for every block qemu translates, so that the board
 * can tell where a program that stopped making progress runs, at the cost
 * of one add per block on the hot path. */
#pragma once

#include "board/mailbox.h"
#include "board/tap/qemu_plugin_api.h"

namespace tap {

// Maps the table from the board's memory file (a descriptor of it) and
// starts it empty; false, with errno, where it cannot be mapped.
bool open_block_counts(int memory_fd, struct board_mailbox *mailbox);

// At translation: the block's entry and count.
void count_block(struct qemu_plugin_tb *tb);

}  // namespace tap
