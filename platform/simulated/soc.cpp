// The simulated register window: 0x20000 bytes of memory, with the block
// models behind it. Every access from the system lands here through the
// accessors of platform/mmio.h, with the base pointer it was made through.
// As on the handheld, registers are reached only through the pointer that
// a live mapping of the window returned (sys_mmap of /dev/mem). An access
// through any other base (null, a page, a copy kept after munmap), outside
// the window, at an offset no block defines, or with the wrong width is a
// guest error: it is logged, recorded, printed, reads give 0 and writes are
// dropped, and nothing else happens.
#include "platform/simulated/soc.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <utility>
#include <vector>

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

std::mutex model_mutex;

// The window's memory: plain storage of every register, which the blocks
// read and write through load and store.
alignas(8) uint8_t memory[REGISTER_WINDOW_SIZE];

struct Core {
    std::vector<Access> log;
    bool logging = true;
    std::vector<GuestError> errors;
    std::vector<std::string> unreported;          // errors not printed yet
    std::function<void(const Access &)> observer;
    int mappings = 0;                              // live mappings of the window
};

Core core;

const Block *block_of(uint32_t offset)
{
    for (const Block *block : blocks)
        if (offset >= block->first && offset <= block->last)
            return block;
    return nullptr;
}

std::string format(const char *pattern, ...)
{
    char text[256];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

void add_error(GuestError error)
{
    core.unreported.push_back(error.text);
    core.errors.push_back(std::move(error));
}

const char *kind(bool write) { return write ? "write" : "read"; }

// The block that answers this access, or null after recording a guest error.
const Block *route(volatile void *base, uint32_t offset, int width, bool write)
{
    if (base != memory) {
        register_guest_error(write, width, offset,
                             format("through 0x%llx (not the register window)",
                                    (unsigned long long)(uintptr_t)base));
        return nullptr;
    }
    if (core.mappings == 0) {
        register_guest_error(write, width, offset, ": the register window is not mapped");
        return nullptr;
    }
    if ((uint64_t)offset + (uint64_t)width / 8 > REGISTER_WINDOW_SIZE) {
        register_guest_error(write, width, offset, ": outside the register window");
        return nullptr;
    }
    const Block *block = block_of(offset);
    if (block == nullptr) {
        register_guest_error(write, width, offset, ": no register there");
        return nullptr;
    }
    int own = block->width(offset);
    if (own != width) {
        register_guest_error(write, width, offset,
                             format(": %s register is %s", block->name,
                                    own == 0 ? "not defined" : own == 16 ? "16-bit" : "32-bit"));
        return nullptr;
    }
    return block;
}

// What an access leaves to run once the lock is released.
struct After {
    std::function<void(const Access &)> access_observer;
    std::function<void(bool)> frame_observer;

    void run(const Access &access, const Call &call) const
    {
        if (access_observer)
            access_observer(access);
        if (call.frame && frame_observer)
            frame_observer(call.flip);
    }
};

void record(const Access &access, const Call &call, After &after)
{
    if (core.logging)
        core.log.push_back(access);
    after.access_observer = core.observer;
    if (call.frame)
        after.frame_observer = frame_observer();
}

// Asks the button source, outside the lock, when this read samples the buttons.
void sample_buttons(uint32_t offset, Call &call)
{
    if (!gpio_samples(offset))
        return;
    std::function<uint32_t()> source;
    {
        ModelLock lock;
        source = gpio_source();
    }
    if (source)
        call.buttons = source();
}

uint32_t guest_read(volatile void *base, uint32_t offset, int width)
{
    Call call;
    sample_buttons(offset, call);
    Access access{false, width, offset, 0};
    After after;
    {
        ModelLock lock;
        const Block *block = route(base, offset, width, false);
        if (block != nullptr)
            access.value = block->read(offset, width, call);
        record(access, call, after);
    }
    after.run(access, call);
    return access.value;
}

void guest_write(volatile void *base, uint32_t offset, uint32_t value, int width)
{
    Call call;
    Access access{true, width, offset, value};
    After after;
    {
        ModelLock lock;
        const Block *block = route(base, offset, width, true);
        if (block != nullptr)
            block->write(offset, value, width, call);
        record(access, call, after);
    }
    after.run(access, call);
}

}  // namespace

ModelLock::ModelLock() { model_mutex.lock(); }

ModelLock::~ModelLock()
{
    std::vector<std::string> reports;
    reports.swap(core.unreported);
    model_mutex.unlock();
    if (reports.empty())
        return;
    // A call that failed has set errno for its caller; printing must not change it.
    int saved = errno;
    for (const std::string &text : reports)
        fprintf(stderr, "korvalen-sim: guest error: %s\n", text.c_str());
    errno = saved;
}

void register_guest_error(bool write, int width, uint32_t offset, const std::string &why)
{
    // why begins with ": " or with the base it went through.
    std::string text = format("%s%d at 0x%x%s%s", kind(write), width, offset, why[0] == ':' ? "" : " ", why.c_str());
    add_error(GuestError{write, width, offset, text});
}

void guest_error(const std::string &text) { add_error(GuestError{false, 0, 0, text}); }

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

void soc_reset()
{
    ModelLock lock;
    memset(memory, 0, sizeof memory);
    for (const Block *block : blocks)
        block->reset();
    core = Core{};
}

uint8_t *soc_map_window()
{
    core.mappings++;
    return memory;
}

void soc_unmap_window()
{
    if (core.mappings > 0)
        core.mappings--;
}

uint8_t *window() { return memory; }

bool window_mapped()
{
    ModelLock lock;
    return core.mappings > 0;
}

int register_width(uint32_t offset)
{
    const Block *block = block_of(offset);
    return block != nullptr ? block->width(offset) : 0;
}

void preset(uint32_t offset, uint32_t value)
{
    ModelLock lock;
    int width = register_width(offset);
    if (width != 0)
        store(offset, value, width);
}

uint32_t peek(uint32_t offset)
{
    ModelLock lock;
    int width = register_width(offset);
    return width != 0 ? load(offset, width) : 0;
}

const std::vector<Access> &access_log() { return core.log; }

void clear_log()
{
    ModelLock lock;
    core.log.clear();
}

void set_access_logging(bool on)
{
    ModelLock lock;
    core.logging = on;
}

void set_access_observer(std::function<void(const Access &)> callback)
{
    ModelLock lock;
    core.observer = std::move(callback);
}

const std::vector<GuestError> &guest_errors() { return core.errors; }

std::string describe(const GuestError &error) { return error.text; }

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
