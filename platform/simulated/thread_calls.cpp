// The threads a program of the simulated handheld starts. The linker sends
// its pthread_create calls here (--wrap, see CMakeLists.txt), so that the
// virtual clock knows of a new thread and waits for it to begin before it
// moves on (clock.cpp): the sound thread, started just before its program
// waits for it, takes its first chunk when it would on the handheld, however
// late the desktop runs it. A thread started by one of the program's is the
// program's too, and its heap is counted (heap_calls.cpp). The thread runs
// the start routine and argument it was given and ends as it would; nothing
// else changes.
//
// Only this file refers to __real_pthread_create: a program linked without
// the wrapping never pulls it in.
#include <pthread.h>

#include <functional>
#include <mutex>
#include <utility>

#include "platform/simulated/heap_account.h"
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
    bool is_program;   // started by a thread of the program's
};

std::mutex hook_lock;
std::function<void()> before_start;

void *begin(void *given)
{
    Start start = *static_cast<Start *>(given);
    {
        OwnAllocations own;
        delete static_cast<Start *>(given);
        clock_thread_begins(start.round);
    }
    set_program_thread(start.is_program);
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
    // Counted as the program's when it calls from outside the model.
    bool is_program = sim::heap::counts_here();
    sim::OwnAllocations own;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(sim::hook_lock);
        std::swap(hook, sim::before_start);
    }
    if (hook)
        hook();
    sim::Start *start = new sim::Start{routine, argument, sim::clock_thread_starting(), is_program};
    int result = __real_pthread_create(thread, attributes, sim::begin, start);
    if (result != 0) {
        sim::clock_thread_not_started(start->round);
        delete start;
    }
    return result;
}
