// Inside the simulated SoC: the shape every block model shares. Each block
// lives in a file of its own with its register map at the top, and answers
// reads and writes of its offsets; the core (soc.cpp) routes accesses,
// checks widths, keeps the access log and counts guest errors.
#pragma once

#include <stdint.h>

namespace sim {

struct Block {
    const char *name;
    uint32_t first;                                    // lowest offset
    uint32_t last;                                     // highest offset
    int (*width)(uint32_t offset);                     // 16, 32, or 0: not a register here
    uint32_t (*read)(uint32_t offset, int width);      // what the guest sees
    void (*write)(uint32_t offset, uint32_t value, int width);
    void (*reset)();
};

extern const Block clock_unit_block;
extern const Block memory_controller_block;
extern const Block display_controller_block;
extern const Block layer_controller_block;
extern const Block gpio_block;

// The register's stored value in the window memory, little-endian, by width.
uint32_t load(uint32_t offset, int width);
void store(uint32_t offset, uint32_t value, int width);

// Read or write that a block's handler treats as plain storage.
uint32_t plain_read(uint32_t offset, int width);
void plain_write(uint32_t offset, uint32_t value, int width);

// Power-on state of each part; sim::reset() runs them all.
void soc_reset();
void clock_reset();
void devices_reset();

// The window is mapped by the system (devices call this). Once it has been
// mapped and unmapped again, every access is a guest error: on the handheld
// it would fault.
void soc_set_mapped(bool mapped);

// For a block whose register refuses this kind of access.
void report_guest_error(bool write, int width, uint32_t offset);

// The tick count, without advancing it (blocks that keep time use it).
uint32_t clock_peek();

}  // namespace sim
