// The tap's count of a program's heap, from its memory calls and their
// results, as musl's two allocators make them: mallocng maps each large
// block and group on its own, keeps its meta area in the break behind a
// guard page and in PROT_NONE areas it opens page by page; its realloc
// moves large blocks with mremap. The simple allocator (a program that
// never frees) grows the break.
#include "board/tap/heap_ledger.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

using board_tap::HeapLedger;
using board_tap::MemoryCall;

const uint32_t RW = 0x3, NONE = 0x0;
const uint32_t PRIVATE_ANON = 0x22, FIXED = 0x10, SHARED = 0x01;
const uint32_t ENOMEM_RESULT = (uint32_t)-12;

MemoryCall mmap2(uint32_t address, uint32_t length, uint32_t prot, uint32_t flags, int32_t fd = -1)
{
    return MemoryCall{board_tap::ARM_NR_MMAP2, {address, length, prot, flags, (uint32_t)fd, 0}};
}
MemoryCall munmap(uint32_t address, uint32_t length)
{
    return MemoryCall{board_tap::ARM_NR_MUNMAP, {address, length, 0, 0, 0, 0}};
}
MemoryCall mprotect(uint32_t address, uint32_t length, uint32_t prot)
{
    return MemoryCall{board_tap::ARM_NR_MPROTECT, {address, length, prot, 0, 0, 0}};
}
MemoryCall mremap(uint32_t address, uint32_t old_length, uint32_t new_length)
{
    return MemoryCall{board_tap::ARM_NR_MREMAP, {address, old_length, new_length, 1, 0, 0}};
}
MemoryCall brk(uint32_t address) { return MemoryCall{board_tap::ARM_NR_BRK, {address, 0, 0, 0, 0, 0}}; }

struct Step {
    MemoryCall call;
    uint32_t result;
    uint64_t growth;     // what the ledger says the call would add
    uint64_t heap;       // the heap after its result
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

const uint64_t K = 1024, M = 1024 * K;

class Ledger : public ::testing::TestWithParam<Case> {};

TEST_P(Ledger, CountsWhatTheProgramCanWrite)
{
    HeapLedger ledger;
    int i = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        EXPECT_EQ(ledger.growth(step.call), step.growth);
        ledger.settle(step.call, step.result);
        EXPECT_EQ(ledger.bytes(), step.heap);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Board, Ledger,
    ::testing::Values(
        // mallocng's first allocation of 1 MiB, then its meta area: brk(0),
        // two pages, the first made a guard; the second block, then both freed.
        Case{"mallocng_large_blocks",
             {{mmap2(0, 1048596, RW, PRIVATE_ANON), 0x3fefe000, M + 4 * K, M + 4 * K},
              {brk(0), 0x7d000, 0, M + 4 * K},
              {brk(0x7f000), 0x7f000, 8 * K, M + 12 * K},
              {mmap2(0x7d000, 4096, NONE, PRIVATE_ANON | FIXED), 0x7d000, 0, M + 8 * K},
              {mmap2(0, 1048596, RW, PRIVATE_ANON), 0x3fdfd000, M + 4 * K, 2 * M + 12 * K},
              {munmap(0x3fefe000, 1052672), 0, 0, M + 8 * K},
              {munmap(0x3fdfd000, 1052672), 0, 0, 4 * K}}},
        // A meta area mapped PROT_NONE counts page by page as mprotect opens it.
        Case{"reserved_then_opened",
             {{mmap2(0, 8 * 4096, NONE, PRIVATE_ANON), 0x40000000, 0, 0},
              {mprotect(0x40001000, 4096, RW), 0, 4 * K, 4 * K},
              {mprotect(0x40001000, 8192, RW), 0, 4 * K, 8 * K},
              {mprotect(0x40000000, 4096 * 8, 0x1), 0, 0, 0},
              {munmap(0x40000000, 4096 * 8), 0, 0, 0}}},
        // Files, /dev/mem and shared mappings of them are not the heap; a
        // file mapped over anonymous pages takes them out.
        Case{"files_are_not_the_heap",
             {{mmap2(0, 22 * M, RW, SHARED, 3), 0x3e000000, 0, 0},
              {mmap2(0, 64 * K, RW, PRIVATE_ANON), 0x30000000, 64 * K, 64 * K},
              {mmap2(0x30000000, 16 * K, RW, 0x02 | FIXED, 4), 0x30000000, 0, 48 * K},
              {mprotect(0x3e000000, 4096, RW), 0, 0, 48 * K}}},
        // A failed call changes nothing; a mapping at a fixed address over
        // counted pages adds only the new ones.
        Case{"failures_and_fixed_mappings",
             {{mmap2(0, M, RW, PRIVATE_ANON), ENOMEM_RESULT, M, 0},
              {mmap2(0, 2 * 4096, RW, PRIVATE_ANON), 0x20000000, 8 * K, 8 * K},
              {mmap2(0x20001000, 3 * 4096, RW, PRIVATE_ANON | FIXED), 0x20001000, 8 * K, 16 * K},
              {munmap(0x20000000, 4096), ENOMEM_RESULT, 0, 16 * K},
              {munmap(0x20001000, 4096), 0, 0, 12 * K}}},
        // realloc of a large block: mremap moves and grows it, or shrinks it.
        Case{"mremap_moves_the_count",
             {{mmap2(0, M, RW, PRIVATE_ANON), 0x30000000, M, M},
              {mremap(0x30000000, M, 2 * M), 0x31000000, M, 2 * M},
              {mremap(0x31000000, 2 * M, 2 * M + 1), ENOMEM_RESULT, 4 * K, 2 * M},
              {mremap(0x31000000, 2 * M, 512 * K), 0x31000000, 0, 512 * K},
              {munmap(0x31000000, 512 * K), 0, 0, 0}}},
        // The simple allocator grows the break; a failed growth leaves it,
        // and a smaller break gives pages back.
        Case{"break_grows_and_shrinks",
             {{brk(0), 0x19000, 0, 0},
              {brk(0x119000), 0x119000, M, M},
              {brk(0x219001), 0x119000, M + 4 * K, M},
              {brk(0x11a000), 0x11a000, 4 * K, M + 4 * K},
              {brk(0x100000), 0x100000, 0, 0x100000 - 0x19000}}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
