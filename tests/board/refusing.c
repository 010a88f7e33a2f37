/* A program for the handheld that makes one register access the register
 * map refuses (a byte store: every register is 16 or 32 bits wide), so that
 * a test sees the board name its function and line. Freestanding, with the
 * three system calls it needs made directly: the board runs its ARM bytes
 * under qemu-arm, never on this machine. */
#include <stdint.h>

enum {
    SYS_EXIT = 1,
    SYS_OPEN = 5,
    SYS_MMAP2 = 192,
    OPEN_READ_WRITE_SYNC = 0x101002,    /* O_RDWR | O_SYNC */
    SHARED = 1,                         /* MAP_SHARED */
    READ_WRITE = 3,                     /* PROT_READ | PROT_WRITE */
    WINDOW_PAGE = 0xC0000000u / 4096,   /* the register window, in pages */
    WINDOW_BYTES = 0x20000,
};

static long call(long number, long a, long b, long c, long d, long e, long f)
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    register long r3 __asm__("r3") = d;
    register long r4 __asm__("r4") = e;
    register long r5 __asm__("r5") = f;
    register long r7 __asm__("r7") = number;
    __asm__ volatile("svc 0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5), "r"(r7) : "memory");
    return r0;
}

__attribute__((noinline)) void poke_a_byte(volatile uint8_t *window)
{
    window[0x100] = 1; /* the refused access */
}

void _start(void)
{
    long fd = call(SYS_OPEN, (long)"/dev/mem", OPEN_READ_WRITE_SYNC, 0, 0, 0, 0);
    long window = fd < 0 ? -1 : call(SYS_MMAP2, 0, WINDOW_BYTES, READ_WRITE, SHARED, fd, WINDOW_PAGE);
    if (window < 0 && window > -4096)
        call(SYS_EXIT, 1, 0, 0, 0, 0, 0);
    poke_a_byte((volatile uint8_t *)window);
    call(SYS_EXIT, 0, 0, 0, 0, 0, 0);
    for (;;)
        ;
}
