// The block table of the reserved region, shared by start-up's reservations
// and the allocator.
#include "device/wiz.h"
#include "platform/regs.h"

int32_t wiz_block_table[WIZ_BLOCK_COUNT];
uint8_t *wiz_region_base;

uint32_t region_block_count(uint32_t size)
{
    return size / WIZ_BLOCK_BYTES + (size % WIZ_BLOCK_BYTES != 0);
}

void *region_reserve(uint32_t address, uint32_t size)
{
    uint32_t offset = address - PHYS_REGION;
    wiz_block_table[offset / WIZ_BLOCK_BYTES] = (int32_t)region_block_count(size);
    return wiz_region_base + offset;
}
