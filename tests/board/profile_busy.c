/* profile_busy: a handheld program whose frames the profile test knows.
 * Every frame does a little work of its own, calls busy_sum (a loop that
 * calls nothing) and flips; the calls it makes are of every kind the
 * profile follows, and one frame also runs work on a second thread. The marks around the busy call and around the
 * frame (write(-1, NULL, PHASE), which bench/insn_marks.c counts between)
 * give the busy call's real share of a frame, measured without the board:
 * "--plain" runs the same frames without the device layer (no wiz_init, no
 * flip), so that plain qemu-arm can run it; it opens no device. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "korvalen/wiz.h"

enum { FRAMES = 6, BUSY_ROUNDS = 60000, OTHER_WORDS = 16384 };
enum { MARK_START = 0, MARK_BUSY = 1, MARK_FRAME = 2 };

static uint32_t other_words[OTHER_WORDS];
static volatile uint32_t sink;

static void mark(int phase) { (void)!write(-1, NULL, (size_t)phase); }

/* The busy function: a leaf, so its self instructions are all of it. */
__attribute__((noinline)) uint32_t busy_sum(uint32_t seed)
{
    uint32_t h = seed;
    for (uint32_t i = 0; i < BUSY_ROUNDS; i++)
        h = (h ^ i) * 16777619u + (h >> 7);
    return h;
}

/* A little else too: a recursion entered through a function pointer (BLX
 * from a register, then BL), and a call made only on a condition that never
 * holds (a BL that is not taken). */
enum { NEST_DEPTH = 3 };
static volatile uint32_t never;

__attribute__((noinline)) uint32_t nest(uint32_t depth)
{
    if (depth == 0)
        return 1;
    uint32_t below = nest(depth - 1);
    sink = depth;    /* a store after the call keeps the recursion from becoming a loop */
    return below * 3 + depth;
}

static uint32_t (*volatile nest_entry)(uint32_t) = nest;

__attribute__((noinline)) void never_called(void) { sink = 0; }

/* The compiler branches around a call; the conditional BL is written out. */
static void call_never_if(uint32_t flag)
{
    __asm__ volatile("cmp %0, #0\n\tblne never_called"
                     :
                     : "r"(flag)
                     : "r0", "r1", "r2", "r3", "r12", "lr", "cc", "memory");
}

/* Work on a thread of its own, in one frame: it counts into that frame. */
enum { SIDE_FRAME = 2, SIDE_ROUNDS = 20000 };

__attribute__((noinline)) uint32_t side_work(void)
{
    uint32_t h = 1;
    for (uint32_t i = 0; i < SIDE_ROUNDS; i++)
        h = h * 5u + i;
    return h;
}

static void *side_thread(void *unused)
{
    (void)unused;
    sink = side_work();
    return NULL;
}

/* A pass over a table of its own. */
__attribute__((noinline)) void stir_words(uint32_t frame)
{
    for (uint32_t i = 0; i < OTHER_WORDS; i++)
        other_words[i] = other_words[i] * 3u + frame + i;
}

int main(int argc, char **argv)
{
    int plain = argc > 1 && strcmp(argv[1], "--plain") == 0;
    if (!plain && wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "profile_busy: cannot start the device layer\n");
        return 1;
    }
    for (uint32_t frame = 0; frame < FRAMES; frame++) {
        mark(MARK_START);
        stir_words(frame);
        mark(MARK_START);
        sink = busy_sum(frame);
        mark(MARK_BUSY);
        stir_words(frame + 1);
        if (frame == SIDE_FRAME) {
            pthread_t side;
            if (pthread_create(&side, NULL, side_thread, NULL) != 0 || pthread_join(side, NULL) != 0) {
                fprintf(stderr, "profile_busy: cannot run the side thread\n");
                return 1;
            }
        }
        sink = nest_entry(NEST_DEPTH);
        call_never_if(never);
        if (!plain)
            wiz_flip();
        mark(MARK_FRAME);
    }
    if (!plain)
        wiz_deinit();
    return 0;
}
