/* heap_probe: a handheld program that allocates blocks of one size until one
 * fails, and says how many it got and how the failure came:
 *   heap_probe malloc    1 MiB blocks from malloc
 *   heap_probe small     100 KiB blocks from malloc (below musl's mmap threshold)
 *   heap_probe region    1 MiB blocks from region_alloc after wiz_init (the
 *                        reserved region first, then the heap)
 *   heap_probe realloc   one block grown by realloc, 1 MiB at a time
 *   heap_probe break     the break grown 1 MiB at a time (no errno: a failed
 *                        brk leaves the break where it was)
 * Output: "blocks: N", "errno: ENOMEM" (malloc's errno at the failure;
 * realloc's too), and "kept: yes" when every block still holds what was
 * written to it and a small allocation still succeeds: a failed allocation
 * must leave the program going on with what it had.
 *
 * Built for the simulator's front end too, whose heap limit must give the
 * same counts (but for "small" and "break", see test_memory.py).
 *
 * It frees its blocks at the end, which also links musl's own malloc
 * (mallocng): a program that never calls free gets musl's simple allocator,
 * which grows the break with no header and costs less. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

enum { MAX_BLOCKS = 4096, MIB = 1 << 20 };
enum { WIZ_REGION_BYTES = 0x1600000 };   /* the reserved region wiz_init maps */

static unsigned char *blocks[MAX_BLOCKS];

static unsigned char mark_of(int i) { return (unsigned char)(i * 7 + 1); }

/* Every page written, as a program uses what it gets. */
static void fill(unsigned char *block, size_t bytes, unsigned char mark)
{
    for (size_t at = 0; at < bytes; at += 4096)
        block[at] = mark;
    block[bytes - 1] = mark;
}

static int holds(const unsigned char *block, size_t bytes, unsigned char mark)
{
    for (size_t at = 0; at < bytes; at += 4096)
        if (block[at] != mark)
            return 0;
    return block[bytes - 1] == mark;
}

static void say_errno(int error) { printf("errno: %s\n", error == ENOMEM ? "ENOMEM" : strerror(error)); }

static int allocate(size_t bytes, int from_region)
{
    int n = 0;
    errno = 0;
    while (n < MAX_BLOCKS) {
        unsigned char *p = from_region ? region_alloc((uint32_t)bytes) : malloc(bytes);
        if (p == NULL)
            break;
        fill(p, bytes, mark_of(n));
        blocks[n++] = p;
    }
    int error = errno;
    printf("blocks: %d\n", n);
    if (from_region) {
        int in_region = 0;
        for (int i = 0; i < n; i++)
            in_region += (uintptr_t)blocks[i] - (uintptr_t)wiz_region_base < WIZ_REGION_BYTES;
        printf("in the region: %d\n", in_region);
    } else {
        say_errno(error);
    }
    int kept = 1;
    for (int i = 0; i < n; i++)
        kept &= holds(blocks[i], bytes, mark_of(i));
    void *small = malloc(16);
    kept &= small != NULL;
    free(small);
    printf("kept: %s\n", kept ? "yes" : "no");
    for (int i = 0; i < n; i++) {
        if (from_region)
            region_free(blocks[i]);
        else
            free(blocks[i]);
    }
    return 0;
}

static int grow(void)
{
    size_t bytes = MIB;
    unsigned char *block = malloc(bytes);
    if (block == NULL)
        return 1;
    fill(block, bytes, 1);
    int n = 1;
    errno = 0;
    for (;;) {
        unsigned char *bigger = realloc(block, bytes + MIB);
        if (bigger == NULL)
            break;
        block = bigger;
        fill(block + bytes, MIB, 1);
        bytes += MIB;
        n++;
    }
    int error = errno;
    printf("blocks: %d\n", n);
    say_errno(error);
    printf("kept: %s\n", holds(block, bytes, 1) ? "yes" : "no");
    free(block);
    return 0;
}

/* The break, grown by the system call itself, as an allocator of a
 * program's own grows it (musl's brk and sbrk refuse to move it); it is
 * given back before the last small allocation, which then has room. */
static uintptr_t set_break(uintptr_t end) { return (uintptr_t)syscall(SYS_brk, end); }

static int grow_break(void)
{
    uintptr_t start = set_break(0);
    int n = 0;
    while (n < MAX_BLOCKS && set_break(start + (uintptr_t)(n + 1) * MIB) == start + (uintptr_t)(n + 1) * MIB) {
        fill((unsigned char *)start + (size_t)n * MIB, MIB, mark_of(n));
        n++;
    }
    printf("blocks: %d\n", n);
    int kept = set_break(0) == start + (uintptr_t)n * MIB;
    for (int i = 0; i < n; i++)
        kept &= holds((unsigned char *)start + (size_t)i * MIB, MIB, mark_of(i));
    kept &= set_break(start) == start;
    void *small = malloc(16);
    kept &= small != NULL;
    free(small);
    printf("kept: %s\n", kept ? "yes" : "no");
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "malloc") == 0)
        return allocate(MIB, 0);
    if (strcmp(mode, "small") == 0)
        return allocate(100 * 1024, 0);
    if (strcmp(mode, "realloc") == 0)
        return grow();
    if (strcmp(mode, "break") == 0)
        return grow_break();
    if (strcmp(mode, "region") == 0) {
        if (wiz_init(8, 22050, 16, 0) != 0)
            return 1;
        int status = allocate(MIB, 1);
        wiz_deinit();
        return status;
    }
    fprintf(stderr, "usage: heap_probe malloc|small|region|realloc|break\n");
    return 2;
}
