// Where the reserved region ends for the allocator: a pointer in its last
// block is a region pointer, and one exactly at its end (region base +
// 0x1600000) is a heap pointer, which release hands to free().
#include <stdlib.h>
#include <string.h>

#include "device/wiz.h"
#include "platform/regs.h"
#include "tests/support/fresh_handheld.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_OF_A_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_OF_A_SANITIZER 1
#endif

#if defined(HEAP_OF_A_SANITIZER)
// The sanitizers' allocator interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace {

// Bytes the heap has handed out and not taken back.
size_t heap_in_use()
{
#if defined(HEAP_OF_A_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

using RegionEnd = FreshHandheld;

TEST_F(RegionEnd, APointerAtTheEndIsAHeapPointerAndOneBeforeItIsNot)
{
    // The base is placed so that a real heap block lies exactly at the end.
    uint8_t *block = (uint8_t *)malloc(4096);
    ASSERT_NE(block, nullptr);
    wiz_region_base = block - REGION_SIZE;

    // The region's last block: a run there is released in the table.
    wiz_block_table[WIZ_BLOCK_COUNT - 1] = 1;
    region_free(block - WIZ_BLOCK_BYTES);
    EXPECT_EQ(wiz_block_table[WIZ_BLOCK_COUNT - 1], 0);

    // The end itself: the block goes back to the heap, and the table (which
    // has no entry for it) is left alone.
    int32_t table[WIZ_BLOCK_COUNT];
    memcpy(table, wiz_block_table, sizeof table);
    size_t before = heap_in_use();
    region_free(block);
    EXPECT_LT(heap_in_use(), before);
    EXPECT_EQ(memcmp(table, wiz_block_table, sizeof table), 0);
}

}  // namespace
