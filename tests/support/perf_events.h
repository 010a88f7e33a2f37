// The processor's own counters and watchpoints through perf_event_open: the
// fast way tests/support/code_watch.h counts and watches where the kernel
// offers them. Desktop x86 only: under qemu-arm a counter would count the
// emulator's instructions, not the guest's. Each opener returns -1 (with
// errno) where the kernel or the machine has none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

// A counter of the instructions this thread runs in user space, stopped.
int open_instruction_counter();

// Reads the counter's value with a bare system call (no sanitizer's wrapper,
// whose cost would be counted): 0, or -1 with errno.
int read_counter(int counter, uint64_t *count);

// The instructions body ran, the fewest of several runs (the counter is
// exact for straight code; a run can only come out larger).
uint64_t instructions_on(int counter, const std::function<void()> &body, int runs = 5);

// A hardware watchpoint on the 4 bytes at address: every store there by this
// thread raises SIGTRAP at once, right after the storing instruction. Armed
// from the start; close the descriptor to remove it.
int open_write_watchpoint(const void *address);
