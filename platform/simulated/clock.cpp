// The tick source behind sys_clock and sys_usleep. Virtual by default:
// time moves only when the system reads the clock (by the auto step) or
// sleeps, so a test decides exactly what time it is and waits cost no wall
// time. Real: microseconds since reset on the monotonic clock, which is what
// processor time amounts to on the handheld, whose waits spin.
//
// Virtual time keeps in step with the threads that run beside the one that
// moves it, which run on wall time:
// - While a sound stream plays, the clock stops at the end of what the
//   sound device has been given until the thread that gave it hands it the
//   next write. A program's waits take no time, but they cannot run ahead of
//   its sound thread, which would then pass over chunks; and the sound thread
//   decides what to play next while the program waits, as on the handheld,
//   where its turn comes before the program's time runs on. The writer's own
//   moves of the clock are never held, so a program that writes and waits on
//   one thread runs freely.
// - A thread the program starts (thread_calls.cpp) begins before the clock
//   moves on: until its first move of the clock or its first write to the
//   sound device, or its end, no other thread moves it.
// Each wait is bounded in wall time: a thread that stalls, or never writes
// again, holds the clock up once, for a while, and then no more, so nothing
// deadlocks. A program that starts no thread and plays no sound never waits.
//
// The tick source keeps its own lock rather than the model's: it is read on
// every pass of every busy wait and by the sound device's waits, it calls
// nothing while holding it, and the display controller reads it with the
// model lock held (that order, never the reverse). A move of the clock may
// wait, so nothing moves it with the model's lock or the sound device's held.
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/sys.h"

namespace sim {
namespace {

const uint32_t default_auto_step = 100;

// The least wall time a move of the clock waits for a thread to begin or to
// hand the sound device its next write: ample for a thread to wake on a
// loaded machine, under a sanitizer.
const std::chrono::milliseconds patience(250);

struct TickSource {
    bool is_virtual = true;
    uint32_t ticks = 0;
    uint32_t auto_step = default_auto_step;
    uint64_t readings = 0;
    struct timespec origin = {};        // real time at reset
};

// The sound device's hold on virtual time.
struct SoundHold {
    bool set = false;
    uint32_t end = 0;                         // the tick its samples last until
    std::thread::id writer;                   // who wrote them: its own moves pass
    std::chrono::microseconds patience{0};    // the longest a move waits at end
};

// The threads the clock waits for, and who waits.
struct Waits {
    unsigned starting = 0;      // threads started in this round, not yet begun
    uint64_t round = 1;         // a reset, or giving up on the starting, ends a round
    unsigned moves = 0;         // moves of the clock waiting (at the hold, or for a start)
    unsigned syncs = 0;         // sound-device syncs waiting for the clock
    uint64_t resets = 0;        // every reset wakes every wait, which then gives up
};

std::mutex lock;
// Never destroyed: a sound thread may still wait on it as the process exits.
std::condition_variable &changed = *new std::condition_variable;
TickSource source;
SoundHold hold;
Waits waits;

// Set on a started thread until it begins: the round it was started in.
thread_local uint64_t start_round;

void thread_ended();

// Tells the clock when a thread it knows ends (a started thread, or one
// that wrote to the sound device).
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd()
    {
        if (armed)
            thread_ended();
    }
};
thread_local ThreadEnd thread_end;

uint32_t real_ticks()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t us = (int64_t)(now.tv_sec - source.origin.tv_sec) * 1000000 + (now.tv_nsec - source.origin.tv_nsec) / 1000;
    return (uint32_t)us;
}

// This thread has begun, if it was one being started (lock held).
void begun()
{
    if (start_round == 0)
        return;
    if (start_round == waits.round && waits.starting > 0) {
        waits.starting--;
        changed.notify_all();
    }
    start_round = 0;
}

void thread_ended()
{
    std::lock_guard<std::mutex> guard(lock);
    begun();
    if (hold.set && hold.writer == std::this_thread::get_id())
        hold.set = false;
    changed.notify_all();
}

// Everything the clock waited for is forgotten, and every wait wakes and
// gives up (lock held).
void end_waits()
{
    hold = SoundHold{};
    waits.starting = 0;
    waits.round++;
    waits.resets++;
    changed.notify_all();
}

void moved_to(uint32_t ticks)
{
    source.ticks = ticks;
    if (waits.syncs > 0)
        changed.notify_all();
}

// Moves the virtual clock on by `by` ticks, waiting first for threads being
// started, then at the sound device's hold for each write it needs (lock
// held, by guard).
void advance(std::unique_lock<std::mutex> &guard, uint32_t by)
{
    begun();
    const uint64_t resets = waits.resets;
    for (;;) {
        if (waits.starting > 0) {
            const uint64_t round = waits.round;
            waits.moves++;
            bool all_begun = changed.wait_for(guard, patience, [&] {
                return waits.resets != resets || waits.round != round || waits.starting == 0;
            });
            waits.moves--;
            if (waits.resets != resets)
                return;
            if (!all_begun && waits.round == round) {
                // Threads that make no call on the handheld: time runs on.
                waits.starting = 0;
                waits.round++;
            }
            continue;
        }
        bool held = hold.set && (int32_t)(hold.end - source.ticks) >= 0 && hold.writer != std::this_thread::get_id();
        uint32_t room = held ? hold.end - source.ticks : by;
        if (by <= room) {
            moved_to(source.ticks + by);
            return;
        }
        moved_to(hold.end);
        by -= room;
        const uint32_t end = hold.end;
        waits.moves++;
        changed.notify_all();   // the writer's sync: the program's time is up
        bool handed = changed.wait_for(guard, hold.patience, [&] {
            return waits.resets != resets || !hold.set || hold.end != end;
        });
        waits.moves--;
        if (waits.resets != resets)
            return;
        if (!handed)
            hold.set = false;   // stalled, or done: free until its next write
    }
}

}  // namespace

void clock_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    source = TickSource{};
    clock_gettime(CLOCK_MONOTONIC, &source.origin);
    end_waits();
}

void use_virtual_clock(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    if (source.is_virtual != on)
        end_waits();
    source.is_virtual = on;
}

bool clock_is_virtual()
{
    std::lock_guard<std::mutex> guard(lock);
    return source.is_virtual;
}

void set_clock(uint32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    moved_to(value);
}

void step_clock(uint32_t by)
{
    std::unique_lock<std::mutex> guard(lock);
    if (source.is_virtual)
        advance(guard, by);
    else
        source.ticks += by;
}

uint32_t clock_now()
{
    std::lock_guard<std::mutex> guard(lock);
    return source.is_virtual ? source.ticks : real_ticks();
}

uint32_t clock_peek() { return clock_now(); }

void set_clock_auto_step(uint32_t step)
{
    std::lock_guard<std::mutex> guard(lock);
    source.auto_step = step;
}

uint64_t clock_readings()
{
    std::lock_guard<std::mutex> guard(lock);
    return source.readings;
}

void clock_sound_given(uint32_t end, uint32_t ticks, bool hold_time)
{
    thread_end.armed = true;
    std::lock_guard<std::mutex> guard(lock);
    if (hold_time && source.is_virtual) {
        hold.set = true;
        hold.end = end;
        hold.writer = std::this_thread::get_id();
        hold.patience = std::max<std::chrono::microseconds>(std::chrono::microseconds(ticks), patience);
    }
    begun();
    changed.notify_all();
}

void clock_release_sound()
{
    std::lock_guard<std::mutex> guard(lock);
    hold.set = false;
    changed.notify_all();
}

bool clock_wait_for_sound(uint32_t end, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    const uint64_t resets = waits.resets;
    waits.syncs++;
    bool due = changed.wait_until(guard, deadline, [&] {
        int32_t past = (int32_t)(source.ticks - end);
        return waits.resets != resets || !source.is_virtual || past > 0 || (past == 0 && waits.moves > 0);
    });
    waits.syncs--;
    return due;
}

void clock_catch_up(uint32_t end)
{
    std::lock_guard<std::mutex> guard(lock);
    if (source.is_virtual && (int32_t)(source.ticks - end) < 0)
        moved_to(end);
}

uint64_t clock_thread_starting()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!source.is_virtual)
        return 0;
    waits.starting++;
    return waits.round;
}

void clock_thread_not_started(uint64_t round)
{
    std::lock_guard<std::mutex> guard(lock);
    if (round == waits.round && waits.starting > 0)
        waits.starting--;
    changed.notify_all();
}

void clock_thread_begins(uint64_t round)
{
    thread_end.armed = true;
    start_round = round;
}

}  // namespace sim

// The seam's functions, in the model's namespace (platform/mmio.h, sys.h).
// What the model allocates inside them is its own, not the program's heap.
// A clock reading allocates nothing, so it opens no scope for it: the
// busy-waits read the clock in their loop, and a reading costs what it did.
namespace sim {

clock_t sys_clock(void)
{
    std::unique_lock<std::mutex> guard(sim::lock);
    sim::source.readings++;
    if (!sim::source.is_virtual)
        return (clock_t)(int32_t)sim::real_ticks();
    uint32_t now = sim::source.ticks;
    sim::advance(guard, sim::source.auto_step);
    // The handheld's clock_t is a signed 32-bit long: hand out the same
    // 32-bit count on every build, so that a wrap looks the same.
    return (clock_t)(int32_t)now;
}

int sys_usleep(unsigned int microseconds)
{
    OwnAllocations own;
    if (sim::bus_log_on())
        sim::bus_log("usleep " + std::to_string(microseconds));
    {
        std::unique_lock<std::mutex> guard(sim::lock);
        if (sim::source.is_virtual) {
            sim::advance(guard, microseconds);
            return 0;
        }
    }
    return usleep(microseconds);
}

}  // namespace sim
