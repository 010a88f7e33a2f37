/*
 * Opens a thread's instruction counter or a write watchpoint through perf_event_open, and measures
 * a function by resetting, enabling and disabling the counter around it. The openers hand the
 * descriptor to the caller. Off x86 the same functions are stubs that fail with ENOSYS or report 0
 * instructions.
 */
#include "tests/support/perf_events.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#define PERF_EVENTS_BUILD 1
#else
#define PERF_EVENTS_BUILD 0
#endif

#if PERF_EVENTS_BUILD

namespace {

int open_event(perf_event_attr *attr)
{
    // Pid 0 with processor -1 follows the calling thread wherever it runs; the second -1 means no
    // event group.
    return (int)syscall(SYS_perf_event_open, attr, 0, -1, -1, 0);
}

}  // namespace

int read_counter(int counter, uint64_t *count)
{
    return syscall(SYS_read, counter, count, sizeof *count) == (long)sizeof *count ? 0 : -1;
}

int open_instruction_counter()
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    // Counting waits for the ENABLE in instructions_on, so set-up code is not counted.
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return open_event(&attr);
}

uint64_t instructions_on(int counter, const std::function<void()> &body, int runs)
{
    // The first run always replaces this start value; with runs at 0 it would be returned as it
    // is.
    uint64_t fewest = UINT64_MAX;
    for (int i = 0; i < runs; i++) {
        // Bare system calls: a sanitizer's wrappers of ioctl and read would
        // be counted too, and cost more at some calls than at others.
        syscall(SYS_ioctl, counter, PERF_EVENT_IOC_RESET, 0);
        syscall(SYS_ioctl, counter, PERF_EVENT_IOC_ENABLE, 0);
        body();
        syscall(SYS_ioctl, counter, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read_counter(counter, &count) != 0)
            return 0;
        if (count < fewest)
            fewest = count;
    }
    return fewest;
}

int open_write_watchpoint(const void *address)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_BREAKPOINT;
    attr.bp_type = HW_BREAKPOINT_W;
    attr.bp_addr = (uintptr_t)address;
    // The processor watches four bytes only at an address divisible by four; the kernel refuses
    // another.
    attr.bp_len = HW_BREAKPOINT_LEN_4;
    // A period of 1 makes each store an event, which sigtrap turns into a signal.
    attr.sample_period = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.sigtrap = 1;
    attr.remove_on_exec = 1;   // required with sigtrap
    return open_event(&attr);
}

#else

int open_instruction_counter()
{
    errno = ENOSYS;
    return -1;
}

uint64_t instructions_on(int, const std::function<void()> &, int) { return 0; }

int read_counter(int, uint64_t *)
{
    errno = ENOSYS;
    return -1;
}

int open_write_watchpoint(const void *)
{
    errno = ENOSYS;
    return -1;
}

#endif
