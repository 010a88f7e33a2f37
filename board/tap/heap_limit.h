// The heap limit on the board (korvalen-board --memory): a program's heap
// (heap_ledger.h) may grow to the limit the board leaves in the mailbox,
// and a memory call that would take it further fails with ENOMEM, as the
// kernel fails it on a handheld whose free memory is gone. musl's malloc
// then returns null with errno ENOMEM, and the program goes on.
//
// A plugin sees the guest's system calls but cannot change them, so the
// tap fails the host call that qemu makes for the guest's: at the guest's
// call, on its own thread, the tap decides and marks the thread; the tap's
// seccomp listener (sound_listener.h), which the host's mmap, mprotect and
// mremap calls on the guest's memory reach, fails that thread's calls with
// ENOMEM while it is marked, and lets every other one go on. qemu then
// gives the guest the error: an mmap2 or mprotect fails with ENOMEM, a brk
// leaves the break where it was, as Linux's do.
//
// Why not qemu's -R (a guest address space sized to the heap and the rest):
// it limits addresses, not the heap. The rest (the ELF, the stack, the 22
// MiB region, a file the program maps) would have to be known before the
// program runs, and free space torn by freed blocks would fail a block
// that the heap's bytes still hold.
//
// Faked: the limit counts the heap alone, as the simulator does, not the
// kernel's or other processes' use of the handheld's 64 MiB. A forked child
// is not held (the marks and the listener are the parent's), nor a program
// started by exec.
#pragma once

#include <stdint.h>
#include <sys/types.h>

struct board_mailbox;

namespace board_tap {

// Reads the limit the board left; called once, before the program starts.
// True when there is one to hold.
bool heap_start(board_mailbox *mailbox);

// The listener that fails the marked calls runs (or cannot: it said why).
void heap_listener_ready(bool running);

// The tap's hooks for the program's system calls: at the call, with its
// number and arguments, and at its return, with the result, on the same
// thread. Only the memory calls matter.
void heap_call_begins(int64_t number, const uint64_t args[6]);
void heap_call_ends(int64_t number, int64_t result);

// For the listener: whether the host call of thread tid is to fail.
bool heap_refuses(pid_t tid);

}  // namespace board_tap
