// Register accessors by width. Every register access of the system goes
// through these; the backend chosen at build time decides what an access is.
#pragma once

#include <stdint.h>

#if defined(WIZ_BACKEND_HANDHELD)
#include "platform/handheld/mmio.h"
#else
// The simulated SoC: every access reaches a model of the register block.
// The accessors are the model's, in its own namespace, so that a program
// linking the model gets no unprefixed name of it.
namespace sim {
uint16_t reg_read16(volatile void *window, uint32_t offset);
uint32_t reg_read32(volatile void *window, uint32_t offset);
void reg_write16(volatile void *window, uint32_t offset, uint16_t value);
void reg_write32(volatile void *window, uint32_t offset, uint32_t value);
}  // namespace sim
using sim::reg_read16;
using sim::reg_read32;
using sim::reg_write16;
using sim::reg_write32;
#endif

// Register fields, named by their mask: the mask's lowest set bit gives the
// shift, so a field's position is written down once, in platform/regs.h.
// field_prep places a value in its field (bits beyond the field are cut),
// field_get takes it out of a register value. With constant masks both fold
// into a shift and an AND.
static constexpr uint32_t field_shift(uint32_t mask) { return (uint32_t)__builtin_ctz(mask); }

static constexpr uint32_t field_prep(uint32_t mask, uint32_t value) { return (value << field_shift(mask)) & mask; }

static constexpr uint32_t field_get(uint32_t mask, uint32_t reg) { return (reg & mask) >> field_shift(mask); }

// Read-modify-write: clear the mask, OR in the value.
static inline void reg_update32(volatile void *window, uint32_t offset, uint32_t mask, uint32_t value)
{
    reg_write32(window, offset, (reg_read32(window, offset) & ~mask) | value);
}

static inline void reg_update16(volatile void *window, uint32_t offset, uint16_t mask, uint16_t value)
{
    reg_write16(window, offset, (uint16_t)((reg_read16(window, offset) & ~mask) | value));
}

static inline void reg_set_bits32(volatile void *window, uint32_t offset, uint32_t bits)
{
    reg_write32(window, offset, reg_read32(window, offset) | bits);
}

static inline void reg_set_bits16(volatile void *window, uint32_t offset, uint16_t bits)
{
    reg_write16(window, offset, (uint16_t)(reg_read16(window, offset) | bits));
}
