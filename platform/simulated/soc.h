// Inside the simulated SoC: the shape every block model shares, and the one
// lock of the model. Each block lives in a file of its own with its register
// map at the top and its state in one struct, and answers reads and writes
// of its offsets; the core (soc.cpp) checks the base pointer and the width,
// routes accesses, keeps the access log and records guest errors.
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

// The model's one lock. It guards every block's state, the core's log,
// errors and mappings, and the device files' tables. Block handlers and the
// functions of this header marked "lock held" run under it, and nothing that
// runs under it calls out of the model: the access observer, the button
// source, the frame observer and the printing of guest errors wait until it
// is released (this guard prints the guest errors recorded while it was
// held, after unlocking). Lock order: the tick source's and the sound
// device's own locks may be taken while this one is held, never the reverse.
class ModelLock {
public:
    ModelLock();
    ~ModelLock();
    ModelLock(const ModelLock &) = delete;
    ModelLock &operator=(const ModelLock &) = delete;
};

// One guest access as the core hands it to a block, and what the block
// leaves to be done once the lock is released.
struct Call {
    std::optional<uint32_t> buttons;   // the button source's word, asked before the lock was taken
    bool frame = false;                // layer 1 took new settings
    bool flip = false;                 // ... and its page address was written since its last commit
};

struct Block {
    const char *name;
    uint32_t first;                                               // lowest offset
    uint32_t last;                                                // highest offset
    int (*width)(uint32_t offset);                                // 16, 32, or 0: not a register here
    uint32_t (*read)(uint32_t offset, int width, Call &call);     // what the guest sees (lock held)
    void (*write)(uint32_t offset, uint32_t value, int width, Call &call);   // (lock held)
    void (*reset)();                                              // power-on state (lock held)
};

extern const Block clock_unit_block;
extern const Block memory_controller_block;
extern const Block display_controller_block;
extern const Block layer_controller_block;
extern const Block gpio_block;

// The register's stored value in the window memory, little-endian, by width
// (lock held).
uint32_t load(uint32_t offset, int width);
void store(uint32_t offset, uint32_t value, int width);

// Power-on state of each part; sim::reset() runs them all (each takes the
// lock itself).
void soc_reset();
void clock_reset();
void devices_reset();
void misuse_reset();
// The heap's limit back to the handheld's, its peak from what is live.
void heap_reset();

// A mapping of the window was made or given up (devices.cpp; lock held).
// Registers are reached only through a live mapping.
uint8_t *soc_map_window();
void soc_unmap_window();

// A guest error: recorded now, printed once the lock is released (lock held).
// The first form is a refused register access, the second a misuse of a
// device file or a process call.
void register_guest_error(bool write, int width, uint32_t offset, const std::string &why);
void guest_error(const std::string &text);

// GPIO (gpio.cpp): whether a read of this offset samples the buttons (no
// lock needed), and the button source to ask, if one is set (lock held).
bool gpio_samples(uint32_t offset);
std::function<uint32_t()> gpio_source();

// The layer controller's frame observer (lock held).
std::function<void(bool flip)> frame_observer();

// The tick count, without advancing it (blocks that keep time use it).
uint32_t clock_peek();

// What the tick source keeps in step with (clock.cpp says how). None of
// these may be called with the model's lock or the sound device's held.
//
// The sound device was given samples that play until tick end, ticks long,
// by this thread; with hold_time, the clock stops at end for the others
// until this thread gives it more.
void clock_sound_given(uint32_t end, uint32_t ticks, bool hold_time);
// No more holding until the next write (the device's syncs are gated).
void clock_release_sound();
// A sync's wait under the virtual clock: true once the program's time has
// passed end, or stands at end and waits to move on; false at the deadline.
bool clock_wait_for_sound(uint32_t end, std::chrono::steady_clock::time_point deadline);
// The clock to end, if it is behind (a sync that waited in vain).
void clock_catch_up(uint32_t end);
// A thread is about to be started: the round to hand it (0: none, under the
// real clock). If it cannot be started, the round is given back; the new
// thread names it first thing.
uint64_t clock_thread_starting();
void clock_thread_not_started(uint64_t round);
void clock_thread_begins(uint64_t round);

// The layer controller takes every setting it holds now, as at power-on
// (lock held).
void layer_controller_take_all();

// The bus log (bus_log.cpp). Whether it is on (no lock needed), and one
// event's line for it. Its own lock is the innermost: it may be taken with
// the model lock held or without it, and it calls nothing.
bool bus_log_on();
void bus_log(const std::string &line);
void bus_log_reset();

// The card's descriptors for the log: which paths count as the card's (those
// relative to the working directory or under it), what a descriptor was
// opened as ("" for one the log does not know), and forgetting it.
bool bus_log_on_card(const char *path);
void bus_log_opened(int fd, const std::string &path);
std::string bus_log_path_of(int fd);
void bus_log_closed(int fd);

// Tells the file change observer (sim.h) of a write, cut or flush that the
// C library made on a descriptor (card_calls.cpp), after it.
void file_changed(const char *call, int fd);
// An open's line, with this machine's flags named.
std::string bus_open_line(const char *path, int flags, unsigned mode);

}  // namespace sim
