// Exact instruction counts and the order of stores, for tests of rules that
// show only in how code runs: how many passes a busy-wait makes, the order in
// which one thread publishes to another. The same calls work on every build
// and machine that make test runs:
//  - desktop x86-64: the processor's counter and watchpoints (perf_event_open)
//    where the kernel offers them, else single-stepping the code in a forked
//    child under ptrace (tests/support/single_step.h);
//  - the handheld build under qemu-arm: the code-watch plugin
//    (tests/support/code_watch_plugin.c), which the device tests' runs load.
// Every count includes the same few instructions of the call itself, so
// tests compare counts with each other, never with a figure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Whether code can be counted and watched here: if so, how (for the test's
// output); if not, why not (for GTEST_SKIP).
bool code_watch_usable(std::string *how_or_why);

// The instructions each body runs, in one count per body. A failure fails
// the running test and gives zeros.
std::vector<uint64_t> instructions_of_each(const std::vector<std::function<void()>> &bodies);
uint64_t instructions_of(const std::function<void()> &body);

// The instructions body runs in one run, and how many it had run when it
// called code_watch_mark(), at each call (64 at most).
struct InstructionMarks {
    uint64_t total = 0;
    std::vector<uint64_t> marks;
};
InstructionMarks instructions_with_marks(const std::function<void()> &body);

// Noted by instructions_with_marks; costs the same instructions every time.
void code_watch_mark();

// Watching: after every store of body to one of the 4-byte words that
// changes it (a store of the value already there is not seen), the bytes of
// the stretches in `seen`, one after the other, as they are right then. At
// most 4 words, 4 stretches, 4096 bytes and 16 stores.
struct Stretch {
    const void *address;
    size_t bytes;
};
struct StoreSeen {
    size_t word;                  // its index in words
    std::vector<uint8_t> bytes;   // the stretches' bytes
};
std::vector<StoreSeen> stores_seen(const std::function<void()> &body, const std::vector<const void *> &words,
                                   const std::vector<Stretch> &seen);
