#include "platform/simulated/pointer_table.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {
namespace {

const size_t first_capacity = 1u << 14;

// Straight system calls: a program (or a test) may wrap mmap and munmap
// for its own ends, and the books must not go through it.
void *map_zeroed(size_t bytes)
{
#ifdef SYS_mmap2
    long result = syscall(SYS_mmap2, 0, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#else
    long result = syscall(SYS_mmap, 0, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    return result == -1 ? nullptr : (void *)result;
}

void unmap(void *address, size_t bytes) { syscall(SYS_munmap, address, bytes); }

}  // namespace

// Fibonacci hashing of the address without its always-zero low bits.
size_t PointerTable::slot_of(uintptr_t key) const
{
    uint64_t mixed = (uint64_t)(key >> 4) * 0x9E3779B97F4A7C15ull;
    return (size_t)(mixed >> 32) & (capacity_ - 1);
}

bool PointerTable::grow()
{
    size_t capacity = capacity_ == 0 ? first_capacity : capacity_ * 2;
    if (capacity > (size_t)-1 / 2 / sizeof(Entry))
        return false;
    Entry *entries = (Entry *)map_zeroed(capacity * sizeof(Entry));
    if (entries == nullptr)
        return false;
    Entry *old = entries_;
    size_t old_capacity = capacity_;
    entries_ = entries;
    capacity_ = capacity;
    for (size_t i = 0; i < old_capacity; i++) {
        if (old[i].key == 0)
            continue;
        size_t slot = slot_of(old[i].key);
        while (entries_[slot].key != 0)
            slot = (slot + 1) & (capacity_ - 1);
        entries_[slot] = old[i];
    }
    if (old != nullptr)
        unmap(old, old_capacity * sizeof(Entry));
    return true;
}

bool PointerTable::put(uintptr_t key, uint64_t cost)
{
    if ((count_ + 1) * 2 > capacity_ && !grow())
        return false;
    size_t slot = slot_of(key);
    while (entries_[slot].key != 0 && entries_[slot].key != key)
        slot = (slot + 1) & (capacity_ - 1);
    if (entries_[slot].key == 0)
        count_++;
    entries_[slot] = Entry{key, cost};
    return true;
}

uint64_t PointerTable::take(uintptr_t key)
{
    if (count_ == 0 || key == 0)
        return 0;
    size_t mask = capacity_ - 1;
    size_t slot = slot_of(key);
    while (entries_[slot].key != key) {
        if (entries_[slot].key == 0)
            return 0;
        slot = (slot + 1) & mask;
    }
    uint64_t cost = entries_[slot].cost;
    count_--;
    // Back-shift: every later entry of the run that may sit in the hole
    // (its home is not between the hole and itself) moves into it.
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; entries_[next].key != 0; next = (next + 1) & mask) {
        size_t home = slot_of(entries_[next].key);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            entries_[hole] = entries_[next];
            hole = next;
        }
    }
    entries_[hole] = Entry{0, 0};
    return cost;
}

}  // namespace sim
