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
    return (int)syscall(SYS_perf_event_open, attr, 0, -1, -1, 0);
}

}  // namespace

bool perf_events_usable(std::string *why)
{
    int counter = open_instruction_counter();
    if (counter < 0) {
        *why = std::string("no instruction counter here: ") + strerror(errno);
        return false;
    }
    close(counter);
    return true;
}

int open_instruction_counter()
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return open_event(&attr);
}

uint64_t instructions_of(int counter, const std::function<void()> &body, int runs)
{
    uint64_t fewest = UINT64_MAX;
    for (int i = 0; i < runs; i++) {
        ioctl(counter, PERF_EVENT_IOC_RESET, 0);
        ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
        body();
        ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(counter, &count, sizeof count) != (ssize_t)sizeof count)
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
    attr.bp_len = HW_BREAKPOINT_LEN_4;
    attr.sample_period = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.sigtrap = 1;
    attr.remove_on_exec = 1;   // required with sigtrap
    return open_event(&attr);
}

#else

bool perf_events_usable(std::string *why)
{
    *why = "the processor's counters are used on desktop x86 only (under qemu-arm they would count the emulator)";
    return false;
}

int open_instruction_counter()
{
    errno = ENOSYS;
    return -1;
}

uint64_t instructions_of(int, const std::function<void()> &, int) { return 0; }

int open_write_watchpoint(const void *)
{
    errno = ENOSYS;
    return -1;
}

#endif
