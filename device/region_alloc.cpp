// The allocator over the reserved region: runs of whole 1 KiB blocks recorded
// in the block table, with the heap beside it. Large requests try the region
// first, small ones the heap first; each falls back to the other. Release and
// resize tell the two kinds of memory apart by address.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device/wiz.h"
#include "platform/regs.h"

enum { REGION_SMALL_LIMIT = 2048 };      // below this the heap is asked first

// Unsigned distance from the region base at the pointer's own width, so that
// null and every address below the base count as heap pointers.
static int region_owns(const void *pointer)
{
    return (uintptr_t)pointer - (uintptr_t)wiz_region_base < REGION_SIZE;
}

// First fit over the table; used runs are stepped over by their length.
static void *region_scan(uint32_t blocks)
{
    uint32_t b = 0;
    while (b < WIZ_BLOCK_COUNT) {
        if (wiz_block_table[b] != 0) {
            b += (uint32_t)wiz_block_table[b];
            continue;
        }
        if (blocks > WIZ_BLOCK_COUNT - b)
            return NULL;
        uint32_t j = b + 1;
        while (j < b + blocks && wiz_block_table[j] == 0)
            j++;
        if (j < b + blocks) {
            b = j + (uint32_t)wiz_block_table[j];
            continue;
        }
        uint8_t *run = wiz_region_base + (uintptr_t)b * WIZ_BLOCK_BYTES;
        if (run == NULL)
            return NULL;
        wiz_block_table[b] = (int32_t)blocks;
        return run;
    }
    return NULL;
}

// A run of no blocks cannot be recorded: 0 marks a free block.
static void *region_take(uint32_t blocks)
{
    return blocks == 0 ? NULL : region_scan(blocks);
}

void *region_alloc(uint32_t size)
{
    uint32_t blocks = region_block_count(size);
    void *p;
    if (size < REGION_SMALL_LIMIT) {
        p = malloc(size);
        if (p == NULL)
            p = region_take(blocks);
    } else {
        p = region_take(blocks);
        if (p == NULL)
            p = malloc(size);
    }
    if (p == NULL) {
        printf("Could not malloc %d\n", (int)size);
        fflush(stdout);
    }
    return p;
}

void *region_calloc(uint32_t count, uint32_t size)
{
    uint64_t wide = (uint64_t)count * size;
    // A product beyond 32 bits would wrap and hand out less than was asked.
    if (wide == 0 || wide > UINT32_MAX)
        return NULL;
    uint32_t total = (uint32_t)wide;
    void *p = region_alloc(total);
    if (p != NULL)
        memset(p, 0, total);
    return p;
}

void region_free(void *pointer)
{
    if (!region_owns(pointer)) {
        free(pointer);
        return;
    }
    wiz_block_table[((uint8_t *)pointer - wiz_region_base) / WIZ_BLOCK_BYTES] = 0;
}

void *region_realloc(void *pointer, uint32_t size)
{
    if (pointer == NULL)
        return size == 0 ? NULL : region_alloc(size);
    if (size == 0) {
        region_free(pointer);
        return NULL;
    }
    if (!region_owns(pointer)) {
        void *q = realloc(pointer, size);
        if (q == NULL) {
            printf("Could not realloc %d\n", (int)size);
            fflush(stdout);
        }
        return q;
    }
    void *q = region_alloc(size);
    if (q == NULL)
        return NULL;
    uint32_t block = (uint32_t)((uint8_t *)pointer - wiz_region_base) / WIZ_BLOCK_BYTES;
    uint32_t old_bytes = (uint32_t)wiz_block_table[block] * WIZ_BLOCK_BYTES;
    memcpy(q, pointer, old_bytes < size ? old_bytes : size);
    wiz_block_table[block] = 0;
    return q;
}
