// The handheld's tick source on the musl build itself: the real tick code
// (device/timing.cpp over the handheld backend's sys_clock), linked with
// musl, with clock_gettime replaced through the linker's --wrap by a stand-in
// whose processor time the test sets. musl's own clock() gives -1 for good
// once 2,147 s of processor time are used; the ticks must go on as a
// wrapping 32-bit clock() would, and every wait must still end.
//
// Runs under qemu-arm as the handheld's ARM926; it opens no device. Plain
// checks instead of GoogleTest, whose build here is glibc's.
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "device/wiz.h"

// musl's <time.h> names clock_gettime __clock_gettime64 (64-bit time_t on a
// 32-bit machine), so that is the symbol the build wraps.
extern "C" int __real___clock_gettime64(clockid_t id, struct timespec *now);
extern "C" int __wrap___clock_gettime64(clockid_t id, struct timespec *now);

namespace {

const uint64_t us_per_s = 1000000;
// A wait that has not ended after this many readings never will.
const uint64_t reading_limit = 10000000;

uint64_t cpu_us;     // the stand-in's processor time, in microseconds
uint64_t step_us;    // how far it moves at each reading
uint64_t readings;
int failures;

void check(bool ok, const char *what, uint64_t start, uint64_t detail)
{
    if (ok)
        return;
    printf("FAIL: %s (processor time at the start %llu us, got %llu)\n", what, (unsigned long long)start,
           (unsigned long long)detail);
    failures++;
}

void set_time(uint64_t us, uint64_t step)
{
    cpu_us = us;
    step_us = step;
    readings = 0;
}

}  // namespace

int __wrap___clock_gettime64(clockid_t id, struct timespec *now)
{
    if (id != CLOCK_PROCESS_CPUTIME_ID)
        return __real___clock_gettime64(id, now);
    if (++readings > reading_limit) {
        printf("FAIL: a wait never ended (processor time %llu us)\n", (unsigned long long)cpu_us);
        fflush(stdout);
        _exit(1);
    }
    // A part of a microsecond on top, which the ticks must drop.
    now->tv_sec = (time_t)(cpu_us / us_per_s);
    now->tv_nsec = (long)(cpu_us % us_per_s * 1000 + 999);
    cpu_us += step_us;
    return 0;
}

int main()
{
    const uint64_t wrap31 = 1ull << 31, wrap32 = 1ull << 32;

    // The readings themselves: processor time modulo 2^32, never -1.
    const uint64_t times[] = {0, 2147 * us_per_s, 2148 * us_per_s, wrap31 - 1, wrap31, wrap32 - 1, wrap32,
                              wrap32 + 12345, 10000 * us_per_s};
    for (uint64_t t : times) {
        set_time(t, 0);
        clock_t ticks = wiz_ticks();
        check(readings == 1, "wiz_ticks reads the stand-in clock once", t, readings);
        check((uint32_t)ticks == (uint32_t)t, "wiz_ticks is processor time modulo 2^32", t, (uint32_t)ticks);
    }

    // Counting on across 2^31 (clock_t turns negative) and 2^32 (the count
    // wraps to 0): each difference of two readings is the time between them.
    const uint64_t crossings[] = {2148 * us_per_s, wrap31 - 5, wrap32 - 5};
    for (uint64_t t : crossings) {
        set_time(t, 3);
        uint32_t before = (uint32_t)wiz_ticks();
        for (int i = 0; i < 8; i++) {
            uint32_t now = (uint32_t)wiz_ticks();
            check(now - before == 3, "ticks count on", t + 3 * i, now - before);
            before = now;
        }
    }

    // The waits: the 150-tick press settle and a splash wait, starting past
    // musl's 2,147 s and just before each wrap. The wait reads once at the
    // start, then until the difference reaches n.
    struct wait_case {
        uint64_t start;
        uint64_t step;
        unsigned ticks;
    };
    const wait_case waits[] = {
        {2148 * us_per_s, 7, 150},
        {wrap31 - 100, 7, 150},
        {wrap32 - 100, 7, 150},
        {2 * wrap32 - 1, 1, 150},
        {wrap32 - 1000000, 1000, 2000000},
    };
    for (const wait_case &w : waits) {
        set_time(w.start, w.step);
        wiz_delay_ticks(w.ticks);
        uint64_t after_start = (w.ticks + w.step - 1) / w.step;
        check(readings == after_start + 1, "the wait ends at the first reading n ticks after its start", w.start,
              readings);
    }

    if (failures != 0) {
        printf("%d checks failed\n", failures);
        return 1;
    }
    printf("ticks wrap modulo 2^32 and the waits end, past 2,147 s and across 2^31 and 2^32 us\n");
    return 0;
}
