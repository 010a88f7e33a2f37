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

enum board_sound {
    BOARD_SOUND_UNSERVED = 0,            /* no tap has started on the stand-ins */
    BOARD_SOUND_ANSWERED = 1,            /* the tap answers /dev/dsp and /dev/mixer as the handheld does */
    BOARD_SOUND_REFUSED = 2,             /* it cannot (it said why): they refuse every request */
};

enum board_heap {
    BOARD_HEAP_UNHELD = 0,               /* no tap holds the heap (none has started, or no limit) */
    BOARD_HEAP_HELD = 1,                 /* the tap fails the program's allocations past heap_limit */
    BOARD_HEAP_CANNOT = 2,               /* it cannot here (it said why): the heap is not held */
};

/* Where qemu-arm puts the guest's 4 GiB in its own address space (its -B):
 * 4 GiB-aligned, far from where Linux places anything of a process's own on
 * x86-64 or on aarch64's 39-bit layout, so that the tap's seccomp filter can
 * tell the guest's memory by the upper half of an address alone, and no
 * program started after an exec maps there. */
#define BOARD_GUEST_BASE 0x4000000000ull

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
    uint32_t block_pc;                   /* the last block that ran of those outside the block table
                                            and of those that end in a system call */
    uint32_t accesses;                   /* register accesses */
    uint32_t access_pc;                  /* the last one: its instruction, */
    uint32_t access_offset;              /* offset, */
    uint32_t access_bytes;               /* width */
    uint32_t access_store;               /* and direction */
    uint32_t system_calls;               /* system calls */
    uint32_t last_call;                  /* the last one's number */

    /* The sound device stand-ins (board/tap/sound_device.cpp): the settings
     * in force as the tap answered the program, for the board's WAV of what
     * the program wrote to /dev/dsp. The tap keeps them up to date. */
    uint32_t sound_served;               /* enum board_sound */
    int32_t sound_format;                /* OSS format code (AFMT_U8 at power-on) */
    int32_t sound_channels;              /* 1 or 2 */
    int32_t sound_rate;                  /* Hz */
    int32_t sound_volume;                /* the mixer's PCM volume as last written, -1 before */
    uint32_t sound_writes;               /* writes to /dev/dsp */
    uint32_t sound_syncs;                /* syncs answered */
    uint64_t sound_bytes;                /* bytes written to /dev/dsp */

    /* The block table (board/block_table.h): the tap's entries in use, set
     * (release) after each entry is filled; 0 when the tap starts. */
    uint32_t block_count;

    /* The profile (board/tap/profile.h): the board counts the flips, while
     * the program waits at the flip's post; the tap's profile reads it. */
    uint32_t frame;

    /* The bus log (--bus-log): the errno of the first write to it that
     * failed (a full disk, /dev/full), 0 while every line reached it. */
    int32_t log_error;

    /* The heap (board/tap/heap_limit.h): the board sets the limit before
     * the program starts (0: none); the tap keeps the rest up to date. */
    uint64_t heap_limit;                 /* bytes */
    uint32_t heap_state;                 /* enum board_heap */
    uint32_t heap_refused;               /* memory calls failed at the limit */
    uint64_t heap_bytes;                 /* the heap now */
    uint64_t heap_peak;                  /* and at its largest */
};

#endif
