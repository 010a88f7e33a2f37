// The counted pointers and their costs: open addressing with linear probing
// in memory mapped straight from the kernel, so that keeping the books of
// the heap never calls the heap. The table doubles at half full; a removal
// shifts the entries after it back, so no tombstones pile up. Not locked:
// its owner locks. Never unmapped: a thread may free at the process's exit,
// after static objects are gone, so the table has nothing to destroy.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim {

class PointerTable {
public:
    constexpr PointerTable() = default;
    PointerTable(const PointerTable &) = delete;
    PointerTable &operator=(const PointerTable &) = delete;

    // Adds or replaces key's cost; false when the table cannot grow.
    bool put(uintptr_t key, uint64_t cost);
    // Removes key and returns its cost, or 0 when it is not there.
    uint64_t take(uintptr_t key);
    size_t size() const { return count_; }

private:
    struct Entry {
        uintptr_t key;   // 0: empty
        uint64_t cost;
    };
    size_t slot_of(uintptr_t key) const;
    bool grow();

    Entry *entries_ = nullptr;
    size_t capacity_ = 0;   // a power of two, or 0 before the first put
    size_t count_ = 0;
};

}  // namespace sim
