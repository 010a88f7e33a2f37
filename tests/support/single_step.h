// Single-stepping a forked child under ptrace, for tests that must see
// exactly what a stretch of code runs on a machine with no instruction
// counter and no watchpoints: stepping needs only the processor's trap flag,
// which every x86 machine and virtual machine has. Desktop x86-64 only.
//
// Slow (some microseconds per instruction): step only the code under test.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Whether this process may trace a child of its own here; if not, why not.
bool single_step_usable(std::string *why);

// Forks; the child runs body one instruction at a time and is killed when
// body returns, so nothing it does reaches this process. after_step is
// called once per instruction body runs, after it, with the child's pid (to
// read its memory) and where it stands. An instruction that repeats (rep
// movs) counts once per repetition. False, with why, if the child could not
// be traced, stopped otherwise than by a step, or ran more than max_steps.
bool single_step(const std::function<void()> &body, const std::function<void(pid_t child, uintptr_t pc)> &after_step,
                 std::string *why, uint64_t max_steps = 4000000);
