// The books of the program's heap: its limit, what its live allocations
// cost, their peak, the counted pointers, and which threads are the
// program's. Every figure is changed under one lock; the table lives in
// mapped memory (pointer_table.h), so nothing here calls the heap, and the
// wrappers may call in at any time, static initialisation included.
#include "platform/simulated/heap_account.h"

#include <atomic>
#include <mutex>

#include "platform/simulated/pointer_table.h"
#include "platform/simulated/sim.h"

namespace sim {
namespace {

std::mutex books_lock;
PointerTable counted;
uint64_t limit = (uint64_t)handheld_heap_mib << 20;
uint64_t used;
uint64_t peak;
uint64_t refused;
// Whether the table holds anything: a free on a thread that counts nothing
// looks no further while it is empty.
std::atomic<size_t> counted_pointers{0};

thread_local bool program_thread;
thread_local int own_depth;

}  // namespace

void set_heap_limit(uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(books_lock);
    limit = bytes;
}

uint64_t heap_limit()
{
    std::lock_guard<std::mutex> guard(books_lock);
    return limit;
}

uint64_t heap_used()
{
    std::lock_guard<std::mutex> guard(books_lock);
    return used;
}

uint64_t heap_peak()
{
    std::lock_guard<std::mutex> guard(books_lock);
    return peak;
}

uint64_t heap_refusals()
{
    std::lock_guard<std::mutex> guard(books_lock);
    return refused;
}

void heap_reset()
{
    std::lock_guard<std::mutex> guard(books_lock);
    limit = (uint64_t)handheld_heap_mib << 20;
    peak = used;
    refused = 0;
}

void set_program_thread(bool is_program) { program_thread = is_program; }

bool is_program_thread() { return program_thread; }

OwnAllocations::OwnAllocations() { own_depth++; }

OwnAllocations::~OwnAllocations() { own_depth--; }

namespace heap {

bool counts_here() { return program_thread && own_depth == 0; }

void enter_own() { own_depth++; }

void leave_own() { own_depth--; }

bool take(uint64_t cost, uint64_t also_held)
{
    std::lock_guard<std::mutex> guard(books_lock);
    // Written so that no sum can overflow: a cost may be huge.
    if (used > limit || cost > limit - used || also_held > limit - used - cost) {
        refused++;
        return false;
    }
    used += cost;
    if (used + also_held > peak)
        peak = used + also_held;
    return true;
}

void give_back(uint64_t cost)
{
    std::lock_guard<std::mutex> guard(books_lock);
    used -= cost;
}

bool record(void *pointer, uint64_t cost)
{
    std::lock_guard<std::mutex> guard(books_lock);
    // A stale entry for this address (its block freed where no wrapper saw
    // it) is the C library's business no longer: the new block replaces it.
    uint64_t stale = counted.take((uintptr_t)pointer);
    used -= stale;
    bool kept = counted.put((uintptr_t)pointer, cost);
    counted_pointers.store(counted.size(), std::memory_order_relaxed);
    return kept;
}

uint64_t erase(void *pointer)
{
    if (pointer == nullptr || counted_pointers.load(std::memory_order_relaxed) == 0)
        return 0;
    std::lock_guard<std::mutex> guard(books_lock);
    uint64_t cost = counted.take((uintptr_t)pointer);
    counted_pointers.store(counted.size(), std::memory_order_relaxed);
    return cost;
}

void forget(void *pointer)
{
    if (uint64_t cost = erase(pointer))
        give_back(cost);
}

}  // namespace heap
}  // namespace sim
