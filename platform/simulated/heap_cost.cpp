// What a request costs the handheld's heap, as its C library (musl 1.2,
// whose allocator is mallocng) takes it, so that the simulator refuses the
// allocation that the handheld would, and the board, which holds a musl
// program to the same figure by its address space, refuses the same one:
//
// - Below the mapping threshold (131052 bytes) a request takes a slot of a
//   size class: the slot holds the request and a 4-byte header, in 16-byte
//   units, and is the smallest of mallocng's classes that does (1 to 10
//   units, then about four classes to every doubling, up to 8191 units).
// - At and above it, the request is a mapping of its own: the request, the
//   4-byte header and a 16-byte group header, in whole 4 KiB pages.
// - A request of 2 GiB less 4 KiB and 1 byte or more fails whatever the heap
//   holds, as musl refuses it on the 32-bit handheld.
//
// The groups that hold the slots, and the allocator's own books, are not
// counted: they are a few per cent at most, and the board's figure has the
// program's code and stacks in it as well.
#include <stdint.h>

#include "platform/simulated/heap_account.h"
#include "platform/simulated/sim.h"

namespace sim {
namespace {

const uint64_t unit = 16;
const uint64_t header = 4;
const uint64_t group_header = 16;
const uint64_t page = 4096;
const uint64_t mapping_threshold = 131052;
const uint64_t largest_request = UINT32_MAX / 2 - page;

// mallocng's size classes, in units.
const uint16_t size_classes[] = {
    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   12,   15,   18,   20,   25,   31,
    36,   42,   50,   63,   72,   84,   102,  127,  146,  170,  204,  255,  292,  340,  409,  511,
    584,  682,  818,  1023, 1169, 1364, 1637, 2047, 2340, 2730, 3276, 4095, 4680, 5460, 6552, 8191,
};

}  // namespace

uint64_t heap_cost(uint64_t bytes)
{
    // What musl refuses whatever the heap holds, with the handheld's 32-bit
    // size_t (its half, less a page), on any desktop.
    if (bytes >= largest_request)
        return UINT64_MAX;
    if (bytes >= mapping_threshold)
        return (bytes + header + group_header + page - 1) / page * page;
    uint64_t units = (bytes + header + unit - 1) / unit;
    for (uint16_t size : size_classes)
        if (size >= units)
            return size * unit;
    return UINT64_MAX;  // not reached: the last class holds the threshold
}

namespace heap {

bool is_own_mapping(uint64_t cost) { return cost != UINT64_MAX && cost > size_classes[47] * unit; }

}  // namespace heap

}  // namespace sim
