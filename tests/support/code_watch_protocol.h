/* What a test program under qemu-arm and the code-watch plugin
 * (tests/support/code_watch_plugin.c) say to each other. C, for both sides.
 *
 * The program speaks through a system call that no kernel and no qemu knows:
 * syscall(CODE_WATCH_SYSCALL, command, a, b) does nothing and fails with
 * ENOSYS, but the plugin sees it, with its arguments, before qemu refuses it.
 * The plugin answers with records appended to a file the program opened and
 * named in CODE_WATCH_HELLO; the program reads them back from the start. */
#pragma once

#include <stdint.h>

enum {
    CODE_WATCH_SYSCALL = 0xC0DE,
    CODE_WATCH_MAGIC = 0x57A7C4ED,

    CODE_WATCH_MAX_WORDS = 4,
    CODE_WATCH_MAX_SEEN = 4,
    CODE_WATCH_MAX_SEEN_BYTES = 4096,
};

enum code_watch_command {
    /* a: the descriptor of the reply file; b: the address of a word holding
     * CODE_WATCH_MAGIC. Answered by a HELLO record with the word as the
     * plugin read it. */
    CODE_WATCH_HELLO = 1,
    /* Counting starts from zero. */
    CODE_WATCH_START = 2,
    /* A MARK record: the instructions counted since START. */
    CODE_WATCH_MARK = 3,
    /* a: the address of a 4-byte word; from START on, every store that
     * changes it gives a STORE record. */
    CODE_WATCH_WORD = 4,
    /* a: an address, b: a length; the bytes that each STORE record carries. */
    CODE_WATCH_SEEN = 5,
    /* A TOTAL record: the instructions counted since START. Counting and
     * watching end; the words and stretches are forgotten. */
    CODE_WATCH_STOP = 6,
};

/* A record: this header, then `bytes` bytes of payload. */
struct code_watch_record {
    uint32_t kind;    /* a code_watch_command: HELLO, MARK, WORD (for a store) or STOP */
    uint32_t bytes;
};

/* Payloads:
 *   HELLO: uint32_t, the word read;
 *   MARK, STOP: uint64_t, the instructions counted;
 *   WORD: uint32_t, the index of the word the store changed (in the order the
 *         words were named), then the SEEN stretches' bytes in their order. */
