/* A small ARM program for the symbolizer's tests: read, never run. It has a
 * loop, a function with two names, one that the link drops, a Thumb
 * function (whose symbol carries bit 0) and one line marked so that a test
 * can find its number in this file; symbols_fixture_cold.c adds a function
 * without a size and a second line table. */
volatile unsigned cold_sink;
static volatile unsigned sink;

__attribute__((noinline)) unsigned add_up(unsigned n)
{
    unsigned total = 0;
    for (unsigned i = 0; i < n; i++)
        total += i * sink;
    return total;
}

/* A second name for add_up, which the symbolizer must not prefer. */
unsigned sum_to(unsigned n) __attribute__((weak, alias("add_up")));

/* Never called: the link drops it (-ffunction-sections, --gc-sections), and
 * its line table's rows stay behind at address 0. */
__attribute__((noinline)) unsigned dropped(unsigned x)
{
    return x * sink;
}

__attribute__((noinline, target("thumb"))) unsigned in_thumb(unsigned x)
{
    return x * 3 + sink;
}

__attribute__((noinline)) void mark(void)
{
    sink = 42; /* the marked line */
}

unsigned sizeless(void) __asm__("_Z8sizelessv");
void rarely(void);

void _start(void)
{
    mark();
    rarely();
    sink = add_up(sink) + in_thumb(sink) + sizeless();
    for (;;)
        ;
}
