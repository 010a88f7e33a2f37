/* A small ARM program for the symbolizer's tests: read, never run. It has a
 * loop, a Thumb function (whose symbol carries bit 0), a function written
 * in assembly without a size, and one line marked so that a test can find
 * its number in this file. */
static volatile unsigned sink;

__attribute__((noinline)) unsigned add_up(unsigned n)
{
    unsigned total = 0;
    for (unsigned i = 0; i < n; i++)
        total += i * sink;
    return total;
}

__attribute__((noinline, target("thumb"))) unsigned in_thumb(unsigned x)
{
    return x * 3 + sink;
}

__attribute__((noinline)) void mark(void)
{
    sink = 42; /* the marked line */
}

/* Three instructions, and no .size: its symbol's size is 0. */
__asm__(".text\n"
        ".global sizeless\n"
        ".type sizeless, %function\n"
        "sizeless:\n"
        "    mov r0, #1\n"
        "    mov r0, #2\n"
        "    bx lr\n");
unsigned sizeless(void);

void _start(void)
{
    mark();
    sink = add_up(sink) + in_thumb(sink) + sizeless();
    for (;;)
        ;
}
