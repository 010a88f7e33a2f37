/*
 * Measures a region as the difference between two reads of one free-running perf_event counter, or
 * through callgrind's client requests when none opens. All regions share that descriptor, which
 * counts the thread that first asked for it. Callgrind's statistics are shared too, so there one
 * region must stop before the next starts.
 */
#include "bench/insn_counter.h"

#include <linux/perf_event.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <valgrind/callgrind.h>

namespace {

// The counter of this thread's user-space instructions, opened on first use;
// -1 when the kernel refuses it.
int counter()
{
    static int fd = [] {
        // Under Valgrind no counter is opened, so regions take the callgrind path.
        if (RUNNING_ON_VALGRIND)
            return -1;
        perf_event_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        return (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    }();
    return fd;
}

uint64_t read_counter()
{
    uint64_t value = 0;
    if (read(counter(), &value, sizeof value) != (ssize_t)sizeof value)
        return 0;
    return value;
}

}  // namespace

bool instructions_counted_in_process() { return counter() >= 0; }

CountedRegion::CountedRegion(std::string label) : label_(std::move(label))
{
    if (instructions_counted_in_process())
        start_ = read_counter();
    else
        CALLGRIND_ZERO_STATS;
}

double CountedRegion::stop(int64_t iterations)
{
    if (iterations < 1)
        iterations = 1;
    if (instructions_counted_in_process())
        return (double)(read_counter() - start_) / (double)iterations;
    // Label "redraw" with 8 iterations dumps as "redraw 8".
    std::string dump = label_ + " " + std::to_string(iterations);
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    return -1;
}
