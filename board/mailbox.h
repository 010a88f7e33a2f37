/* The bus tap's mailbox: a few pages of the stand-in physical memory that
 * the launcher never maps, shared by the tap (inside qemu) and the board.
 * The board leaves the register map there before it starts the program. The
 * tap posts an event and the guest waits until the board has handled it; the
 * board answers whether the program goes on. Sequence numbers are futex
 * words, so neither side has to spin for long. The tap also keeps what the
 * program did last there, for the board's watchdog. */
#ifndef BOARD_MAILBOX_H
#define BOARD_MAILBOX_H

#include <stdint.h>

enum {
    BOARD_MAILBOX_PHYS = 0x1000,         /* nothing on the board lives there */
    BOARD_MAILBOX_BYTES = 0x2000,
    BOARD_MAILBOX_MAGIC = 0x4452424B,    /* "KBRD", written once the board is ready */
    BOARD_SYSCALL_SLOTS = 1024,          /* syscall numbers noted one bit each */
    BOARD_OTHER_SYSCALLS = 16,           /* and the first larger ones by value */
    BOARD_REGISTER_SLOTS = 256,          /* the register map's entries */
};

enum board_event {
    BOARD_EVENT_STORE = 1,               /* a store to a register the board watches */
    BOARD_EVENT_LOAD = 2,                /* a load of one (the second half of a button read) */
    BOARD_EVENT_REFUSED = 3,             /* an access the register map refuses */
};

enum board_reply {
    BOARD_REPLY_GO_ON = 0,
    BOARD_REPLY_EXIT = 1,                /* end the program with the status given */
};

struct board_register {
    uint32_t offset;                     /* into the register window */
    uint32_t width;                      /* 16 or 32 */
};

struct board_mailbox {
    uint32_t magic;
    uint32_t posted;                     /* tap: sequence number of the event below */
    uint32_t handled;                    /* board: the last event it has handled */
    uint32_t kind;                       /* enum board_event */
    uint32_t offset;                     /* into the register window */
    uint32_t bytes;                      /* width of the access */
    uint32_t store;                      /* 1 for a store, 0 for a load */
    uint32_t pc;                         /* the guest address of the accessing instruction */
    uint32_t reply;                      /* enum board_reply, set before handled */
    uint32_t status;                     /* exit status with BOARD_REPLY_EXIT */
    /* Every system call number the program made, as the tap saw it. */
    uint32_t syscalls[BOARD_SYSCALL_SLOTS / 32];
    uint32_t other_count;
    uint32_t others[BOARD_OTHER_SYSCALLS];

    /* The board: every register of the window, as the model knows them. */
    uint32_t register_count;
    struct board_register registers[BOARD_REGISTER_SLOTS];

    /* The tap, as the program runs (the board reads them at any time). */
    uint32_t progress;                   /* register stores and system calls but clock readings */
    uint32_t block_pc;                   /* the guest address of the code running now */
    uint32_t accesses;                   /* register accesses */
    uint32_t access_pc;                  /* the last one: its instruction, */
    uint32_t access_offset;              /* offset, */
    uint32_t access_bytes;               /* width */
    uint32_t access_store;               /* and direction */
    uint32_t system_calls;               /* system calls */
    uint32_t last_call;                  /* the last one's number */

    /* The profile (board/tap/profile.h): the board counts the flips, while
     * the program waits at the flip's post; the tap's profile reads it. */
    uint32_t frame;
};

#endif
