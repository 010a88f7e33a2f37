// Delays: the tick source, the busy-wait on it, the counted loop between two
// readings, and a start/stop profiling mark.
#include <stdio.h>

#include "device/wiz.h"
#include "platform/sys.h"

clock_t wiz_internal::profile_mark;
using wiz_internal::profile_mark;

clock_t wiz_ticks(void) { return sys_clock(); }

void wiz_delay_ticks(unsigned int ticks)
{
    // Unsigned 32-bit differences, so a wrap of the counter still ends the wait.
    uint32_t start = (uint32_t)sys_clock();
    while ((uint32_t)((uint32_t)sys_clock() - start) < ticks)
        wiz_spin(1024);
}

void wiz_spin(unsigned int count)
{
    unsigned int n = count >> 2;
    if (n == 0)
        return;                          // below the loop's range
    do {
        // The empty asm takes and gives back the counter, so the compiler
        // must keep every iteration: the loop is the pause.
        __asm__ volatile("" : "+r"(n));
        n--;
    } while (n != 0);
}

void wiz_profile_mark(void)
{
    if (profile_mark == 0) {
        profile_mark = sys_clock();
        return;
    }
    // The handheld's clock_t has 32 bits: take the difference there, on every build.
    int32_t ticks = (int32_t)((uint32_t)sys_clock() - (uint32_t)profile_mark);
    printf("%ld\n", (long)ticks);
    profile_mark = 0;
}
