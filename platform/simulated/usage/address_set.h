// A set of addresses in storage of its own, never the heap: the allocator's
// callers may have used the heap up, and the layer must not fail them then.
// Open addressing with linear probing; a removal shifts the entries after it
// back, so no tombstones build up.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace wiz_internal::usage {

template <size_t capacity>  // a power of two
class AddressSet {
public:
    // False when the set is full (three quarters of its slots).
    bool insert(const void *address)
    {
        size_t at = find(address);
        if (slots_[at] == address)
            return true;
        if (count_ + 1 > capacity / 4 * 3)
            return false;
        slots_[at] = address;
        count_++;
        return true;
    }

    bool contains(const void *address) const { return address != nullptr && slots_[find(address)] == address; }

    void erase(const void *address)
    {
        size_t hole = find(address);
        if (address == nullptr || slots_[hole] != address)
            return;
        slots_[hole] = nullptr;
        count_--;
        for (size_t next = (hole + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
            size_t home = slot_of(slots_[next]);
            // It stays unless its home lies cyclically after the hole, up to it.
            bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays)
                continue;
            slots_[hole] = slots_[next];
            slots_[next] = nullptr;
            hole = next;
        }
    }

    void clear()
    {
        for (const void *&slot : slots_)
            slot = nullptr;
        count_ = 0;
    }

private:
    static constexpr size_t mask = capacity - 1;

    static size_t slot_of(const void *address)
    {
        uint64_t key = (uint64_t)(uintptr_t)address;
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return (size_t)key & mask;
    }

    // Its slot, or the empty one where it would go.
    size_t find(const void *address) const
    {
        size_t at = slot_of(address);
        while (slots_[at] != nullptr && slots_[at] != address)
            at = (at + 1) & mask;
        return at;
    }

    const void *slots_[capacity] = {};
    size_t count_ = 0;
};

}  // namespace wiz_internal::usage
