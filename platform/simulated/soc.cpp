// The simulated register window: 0x20000 bytes of memory, with the block
// models behind it. Every access from the system lands here through the
// accessors of platform/mmio.h. An access that no block defines, or one with
// the wrong width, is a guest error: it is logged and counted, reads give 0
// and writes are dropped, and nothing else happens.
#include "platform/simulated/soc.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"

namespace sim {
namespace {

const Block *const blocks[] = {
    &display_controller_block,
    &layer_controller_block,
    &gpio_block,
    &memory_controller_block,
    &clock_unit_block,
};

alignas(8) uint8_t memory[REGISTER_WINDOW_SIZE];
std::recursive_mutex lock;
std::vector<Access> log;
bool logging = true;
std::vector<GuestError> errors;
std::function<void(const Access &)> observer;
bool unmapped;   // mapped once and unmapped since

const Block *block_of(uint32_t offset)
{
    for (const Block *block : blocks)
        if (offset >= block->first && offset <= block->last)
            return block;
    return nullptr;
}

}  // namespace

void report_guest_error(bool write, int width, uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    GuestError error{write, width, offset};
    errors.push_back(error);
    fprintf(stderr, "korvalen-sim: guest error: %s\n", describe(error).c_str());
}

namespace {

// The block that answers this access, or null after recording a guest error.
const Block *route(uint32_t offset, int width, bool write)
{
    const Block *block = block_of(offset);
    if (block != nullptr && block->width(offset) == width && !unmapped)
        return block;
    report_guest_error(write, width, offset);
    return nullptr;
}

void record(bool write, int width, uint32_t offset, uint32_t value)
{
    Access access{write, width, offset, value};
    if (logging)
        log.push_back(access);
    if (observer)
        observer(access);
}

uint32_t guest_read(volatile void *base, uint32_t offset, int width)
{
    (void)base;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const Block *block = route(offset, width, false);
    uint32_t value = block != nullptr ? block->read(offset, width) : 0;
    record(false, width, offset, value);
    return value;
}

void guest_write(volatile void *base, uint32_t offset, uint32_t value, int width)
{
    (void)base;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const Block *block = route(offset, width, true);
    record(true, width, offset, value);
    if (block != nullptr)
        block->write(offset, value, width);
}

}  // namespace

uint32_t load(uint32_t offset, int width)
{
    if (width == 16) {
        uint16_t value;
        memcpy(&value, memory + offset, sizeof value);
        return value;
    }
    uint32_t value;
    memcpy(&value, memory + offset, sizeof value);
    return value;
}

void store(uint32_t offset, uint32_t value, int width)
{
    if (width == 16) {
        uint16_t half = (uint16_t)value;
        memcpy(memory + offset, &half, sizeof half);
    } else {
        memcpy(memory + offset, &value, sizeof value);
    }
}

uint32_t plain_read(uint32_t offset, int width) { return load(offset, width); }
void plain_write(uint32_t offset, uint32_t value, int width) { store(offset, value, width); }

void soc_reset()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    memset(memory, 0, sizeof memory);
    for (const Block *block : blocks)
        block->reset();
    log.clear();
    logging = true;
    errors.clear();
    observer = nullptr;
    unmapped = false;
}

void soc_set_mapped(bool mapped)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    unmapped = !mapped;
}

uint8_t *window() { return memory; }

int register_width(uint32_t offset)
{
    const Block *block = block_of(offset);
    return block != nullptr ? block->width(offset) : 0;
}

void preset(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int width = register_width(offset);
    if (width != 0)
        store(offset, value, width);
}

uint32_t peek(uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int width = register_width(offset);
    return width != 0 ? load(offset, width) : 0;
}

const std::vector<Access> &access_log() { return log; }

void clear_log()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    log.clear();
}

void set_access_logging(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    logging = on;
}

void set_access_observer(std::function<void(const Access &)> callback)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    observer = std::move(callback);
}

const std::vector<GuestError> &guest_errors() { return errors; }

std::string describe(const GuestError &error)
{
    const Block *block = block_of(error.offset);
    char text[160];
    if (unmapped)
        snprintf(text, sizeof text, "%s%d at 0x%x: the register window is unmapped", error.write ? "write" : "read",
                 error.width, error.offset);
    else if (block == nullptr)
        snprintf(text, sizeof text, "%s%d at 0x%x: no register there", error.write ? "write" : "read",
                 error.width, error.offset);
    else
        snprintf(text, sizeof text, "%s%d at 0x%x: %s register is %s", error.write ? "write" : "read",
                 error.width, error.offset, block->name,
                 block->width(error.offset) == 0 ? "not defined"
                 : block->width(error.offset) == error.width ? "read-only"
                 : block->width(error.offset) == 16 ? "16-bit" : "32-bit");
    return text;
}

}  // namespace sim

uint16_t reg_read16(volatile void *window, uint32_t offset)
{
    return (uint16_t)sim::guest_read(window, offset, 16);
}

uint32_t reg_read32(volatile void *window, uint32_t offset)
{
    return sim::guest_read(window, offset, 32);
}

void reg_write16(volatile void *window, uint32_t offset, uint16_t value)
{
    sim::guest_write(window, offset, value, 16);
}

void reg_write32(volatile void *window, uint32_t offset, uint32_t value)
{
    sim::guest_write(window, offset, value, 32);
}
