// The handheld: plain volatile loads and stores into the mapped window.
#pragma once

#include <stdint.h>

// Steps through the mapped window as bytes before casting to the register's width, so an offset
// counts bytes rather than registers; volatile makes every call one real load or store, kept in
// program order.
static inline uint16_t reg_read16(volatile void *window, uint32_t offset)
{
    return *(volatile uint16_t *)((volatile uint8_t *)window + offset);
}

static inline uint32_t reg_read32(volatile void *window, uint32_t offset)
{
    return *(volatile uint32_t *)((volatile uint8_t *)window + offset);
}

static inline void reg_write16(volatile void *window, uint32_t offset, uint16_t value)
{
    *(volatile uint16_t *)((volatile uint8_t *)window + offset) = value;
}

static inline void reg_write32(volatile void *window, uint32_t offset, uint32_t value)
{
    *(volatile uint32_t *)((volatile uint8_t *)window + offset) = value;
}
