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
#include "platform/simulated/bus_record.h"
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

// Every access is routed: a table of each 16-bit slot's block and register
// width, made from the blocks' own maps once, keeps that to one look-up.
struct Slot {
    uint8_t block;                                 // index into blocks, or no_block
    uint8_t width;                                 // 16, 32, or 0: not a register here
};
const uint8_t no_block = 0xFF;

std::vector<Slot> make_slots()
{
    std::vector<Slot> table(REGISTER_WINDOW_SIZE / 2, Slot{no_block, 0});
    for (uint8_t b = 0; b < sizeof blocks / sizeof blocks[0]; b++)
        for (uint32_t at = blocks[b]->first; at <= blocks[b]->last; at += 2)
            table[at / 2] = Slot{b, (uint8_t)blocks[b]->width(at)};
    return table;
}

// The blocks are constants, so their maps are there before this is made.
const std::vector<Slot> slots = make_slots();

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

// Why an access that route refused was refused, recorded as a guest error.
[[gnu::cold, gnu::noinline]] void refuse(volatile void *base, uint32_t offset, int width, bool write)
{
    if (base != memory) {
        register_guest_error(write, width, offset,
                             format("through 0x%llx (not the register window)", (unsigned long long)(uintptr_t)base));
        return;
    }
    if (core.mappings == 0) {
        register_guest_error(write, width, offset, ": the register window is not mapped");
        return;
    }
    register_guest_error(write, width, offset, register_refusal(offset, width));
}

// The block that answers this access, or null after recording a guest error:
// through the live mapping, inside the window, at a register of this width.
const Block *route(volatile void *base, uint32_t offset, int width, bool write)
{
    if (base == memory && core.mappings != 0 && offset % 2 == 0 && offset <= REGISTER_WINDOW_SIZE - width / 8) {
        const Slot &slot = slots[offset / 2];
        if (slot.width == width)
            return blocks[slot.block];
    }
    refuse(base, offset, width, write);
    return nullptr;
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
    if (core.observer)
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
        if (block != nullptr) {
            block->write(offset, value, width, call);
            if (bus_log_on())
                bus_log(bus::store_line(offset, width, value));
        }
        record(access, call, after);
    }
    after.run(access, call);
}

}  // namespace

// The name a guest error's message starts with: the program's, set by the
// front end that runs it.
std::string &message_name()
{
    static std::string &name = *new std::string("korvalen-sim");
    return name;
}

bool message_name_given;

void set_message_name(const std::string &name)
{
    message_name() = name;
    message_name_given = true;
}

ModelLock::ModelLock() { model_mutex.lock(); }

ModelLock::~ModelLock()
{
    if (core.unreported.empty()) {
        model_mutex.unlock();
        return;
    }
    std::vector<std::string> reports;
    reports.swap(core.unreported);
    model_mutex.unlock();
    if (reports.empty())
        return;
    // A call that failed has set errno for its caller; printing must not change it.
    int saved = errno;
    for (const std::string &text : reports)
        fprintf(stderr, "%s: guest error: %s\n", message_name().c_str(), text.c_str());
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

std::string register_refusal(uint32_t offset, int width)
{
    if ((uint64_t)offset + (uint64_t)width / 8 > REGISTER_WINDOW_SIZE)
        return ": outside the register window";
    const Slot &slot = slots[offset / 2];
    if (slot.block == no_block)
        return ": no register there";
    int own = offset % 2 == 0 ? slot.width : 0;   // registers sit on even offsets
    if (own == width)
        return "";
    return format(": %s register is %s", blocks[slot.block]->name,
                  own == 0 ? "not defined" : own == 16 ? "16-bit" : "32-bit");
}

std::string register_block(uint32_t offset)
{
    if (offset >= REGISTER_WINDOW_SIZE || slots[offset / 2].block == no_block)
        return "no block";
    return blocks[slots[offset / 2].block]->name;
}

std::vector<RegisterValue> registers()
{
    ModelLock lock;
    std::vector<RegisterValue> all;
    for (uint32_t offset = 0; offset < REGISTER_WINDOW_SIZE; offset += 2)
        if (int width = slots[offset / 2].width)
            all.push_back(RegisterValue{offset, width, load(offset, width)});
    return all;
}

int register_width(uint32_t offset)
{
    return offset < REGISTER_WINDOW_SIZE && offset % 2 == 0 ? slots[offset / 2].width : 0;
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

// The seam's functions, in the model's namespace (platform/mmio.h, sys.h).
// What the model allocates inside them (the access log) is its own, not the
// program's heap.
namespace sim {

uint16_t reg_read16(volatile void *window, uint32_t offset)
{
    OwnAllocations own;
    return (uint16_t)sim::guest_read(window, offset, 16);
}

uint32_t reg_read32(volatile void *window, uint32_t offset)
{
    OwnAllocations own;
    return sim::guest_read(window, offset, 32);
}

void reg_write16(volatile void *window, uint32_t offset, uint16_t value)
{
    OwnAllocations own;
    sim::guest_write(window, offset, value, 16);
}

void reg_write32(volatile void *window, uint32_t offset, uint32_t value)
{
    OwnAllocations own;
    sim::guest_write(window, offset, value, 32);
}

}  // namespace sim
