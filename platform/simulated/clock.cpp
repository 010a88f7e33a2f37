// The tick source behind sys_clock and sys_usleep. Virtual by default:
// time moves only when the system reads the clock (by the auto step) or
// sleeps, so a test decides exactly what time it is and waits cost no wall
// time. Real: microseconds since reset on the monotonic clock, which is what
// processor time amounts to on the handheld, whose waits spin.
//
// The tick source keeps its own lock rather than the model's: it is read on
// every pass of every busy wait and by the sound device's waits, it calls
// nothing while holding it, and the display controller reads it with the
// model lock held (that order, never the reverse).
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/sys.h"

namespace sim {
namespace {

const uint32_t default_auto_step = 100;

struct TickSource {
    bool is_virtual = true;
    uint32_t ticks = 0;
    uint32_t auto_step = default_auto_step;
    uint64_t readings = 0;
    struct timespec origin = {};        // real time at reset
};

std::mutex lock;
TickSource source;

uint32_t real_ticks()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t us = (int64_t)(now.tv_sec - source.origin.tv_sec) * 1000000 + (now.tv_nsec - source.origin.tv_nsec) / 1000;
    return (uint32_t)us;
}

}  // namespace

void clock_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    source = TickSource{};
    clock_gettime(CLOCK_MONOTONIC, &source.origin);
}

void use_virtual_clock(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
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
    source.ticks = value;
}

void step_clock(uint32_t by)
{
    std::lock_guard<std::mutex> guard(lock);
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

}  // namespace sim

clock_t sys_clock(void)
{
    std::lock_guard<std::mutex> guard(sim::lock);
    sim::source.readings++;
    if (!sim::source.is_virtual)
        return (clock_t)(int32_t)sim::real_ticks();
    uint32_t now = sim::source.ticks;
    sim::source.ticks += sim::source.auto_step;
    // The handheld's clock_t is a signed 32-bit long: hand out the same
    // 32-bit count on every build, so that a wrap looks the same.
    return (clock_t)(int32_t)now;
}

int sys_usleep(unsigned int microseconds)
{
    if (sim::bus_log_on())
        sim::bus_log("usleep " + std::to_string(microseconds));
    {
        std::lock_guard<std::mutex> guard(sim::lock);
        if (sim::source.is_virtual) {
            sim::source.ticks += microseconds;
            return 0;
        }
    }
    return usleep(microseconds);
}
