// The threads a program of the simulated handheld starts. The linker sends
// its pthread_create calls here (--wrap, see CMakeLists.txt), so that the
// virtual clock knows of a new thread and waits for it to begin before it
// moves on (clock.cpp): the sound thread, started just before its program
// waits for it, takes its first chunk when it would on the handheld, however
// late the desktop runs it. The thread runs the start routine and argument
// it was given and ends as it would; nothing else changes.
//
// Only this file refers to __real_pthread_create: a program linked without
// the wrapping never pulls it in.
#include <pthread.h>

#include <functional>
#include <mutex>
#include <utility>

#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                                     void *argument);

namespace sim {
namespace {

struct Start {
    void *(*routine)(void *);
    void *argument;
    uint64_t round;
};

std::mutex hook_lock;
std::function<void()> before_start;

void *begin(void *given)
{
    Start start = *static_cast<Start *>(given);
    delete static_cast<Start *>(given);
    clock_thread_begins(start.round);
    return start.routine(start.argument);
}

}  // namespace

void set_before_thread_start(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(hook_lock);
    before_start = std::move(hook);
}

}  // namespace sim

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                                     void *argument)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(sim::hook_lock);
        std::swap(hook, sim::before_start);
    }
    if (hook)
        hook();
    sim::Start *start = new sim::Start{routine, argument, sim::clock_thread_starting()};
    int result = __real_pthread_create(thread, attributes, sim::begin, start);
    if (result != 0) {
        sim::clock_thread_not_started(start->round);
        delete start;
    }
    return result;
}
