/* The block table: a count of executions for every block of guest code that
 * qemu translates, in the stand-in physical memory where no program maps
 * anything, shared by the bus tap (inside qemu) and the board. The tap fills
 * an entry when it translates a block and has qemu's generated code add one
 * to its count at every execution (an inline add, no call), then publishes
 * the entries in use (board_mailbox.block_count). The board finds where a
 * stalled program runs by reading the counts twice, a few milliseconds
 * apart (board/blocks.h).
 *
 * Entry 0 stands for the blocks that found no entry of their own; those,
 * and the blocks that end in a system call, also leave their address in
 * board_mailbox.block_pc when they run. */
#ifndef BOARD_BLOCK_TABLE_H
#define BOARD_BLOCK_TABLE_H

#include <stdint.h>

enum {
    BOARD_BLOCKS_PHYS = 0x100000,        /* after the mailbox; nothing on the board lives there */
    BOARD_BLOCKS_BYTES = 0x100000,
};

struct board_block {
    uint64_t executions;                 /* qemu's code adds to it: not atomic, a sample */
    uint32_t pc;                         /* the guest address of the block's first instruction */
    uint32_t insns;                      /* its instructions */
};

enum { BOARD_BLOCK_SLOTS = BOARD_BLOCKS_BYTES / sizeof(struct board_block) };

#endif
