// The books of the program's heap, shared by the allocation wrappers
// (heap_calls.cpp) and the thread wrapper (thread_calls.cpp): the limit,
// what the program's live allocations cost, and which pointers are counted.
// Nothing here calls the heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim {
namespace heap {

// Whether an allocation on the calling thread is the program's: the thread
// is one of the program's and no scope of the simulator's own is open.
bool counts_here();

// Takes cost from what is left under the limit; false, taking nothing, when
// it does not fit. Past the cost, the peak sees also_held bytes more: what
// is held a moment longer (a block that moves keeps its old place until the
// copy is done).
bool take(uint64_t cost, uint64_t also_held = 0);
void give_back(uint64_t cost);

// Notes that pointer is counted with cost (already taken); false when the
// table cannot grow to hold it.
bool record(void *pointer, uint64_t cost);
// Removes pointer from the table and returns its cost, still taken; 0 when
// it was not counted (null, the C library's own, the simulator's).
uint64_t erase(void *pointer);
// erase, and the cost given back: what a free does.
void forget(void *pointer);

// Whether a block of this cost is a mapping of its own (heap_cost.cpp),
// which grows and shrinks in place.
bool is_own_mapping(uint64_t cost);

// Opens a scope of the simulator's own on the calling thread (nested ones
// count); the wrappers open one around every call they pass on, so that
// what the C library does inside it is not counted twice.
void enter_own();
void leave_own();

}  // namespace heap
}  // namespace sim
