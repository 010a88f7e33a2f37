// The allocator over the reserved region: placement, the split between the
// heap-first and region-first paths, the fallbacks, resizing and releasing,
// and a random sequence checked against a model of the block table.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"

namespace {

const uint32_t first_free_block = 6144;

// Maps the region and reserves the start-up stretches as start-up does.
class Region : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        map_region_as_start_up();
    }

    static uint8_t *block(uint32_t k) { return wiz_region_base + k * WIZ_BLOCK_BYTES; }
    static bool in_region(const void *p)
    {
        return (const uint8_t *)p >= wiz_region_base && (const uint8_t *)p < wiz_region_base + REGION_SIZE;
    }
    static uint32_t block_of(const void *p) { return (uint32_t)(((const uint8_t *)p - wiz_region_base) / WIZ_BLOCK_BYTES); }

    // Takes every free block, so that the region has no room at all.
    static void fill_region()
    {
        for (uint32_t k = first_free_block; k < WIZ_BLOCK_COUNT; k++)
            if (wiz_block_table[k] == 0)
                wiz_block_table[k] = 1;
    }
};

std::string captured_stdout(const std::function<void()> &action)
{
    testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(Region, FirstRunsAfterStartUpAreFirstFitAndStepOverRuns)
{
    void *first = region_alloc(2048);
    void *second = region_alloc(2048);
    EXPECT_EQ(first, wiz_region_base + 0x600000);
    EXPECT_EQ(second, wiz_region_base + 0x600800);
    EXPECT_EQ(wiz_block_table[6144], 2);
    EXPECT_EQ(wiz_block_table[6146], 2);

    region_free(first);
    EXPECT_EQ(wiz_block_table[6144], 0);
    void *three = region_alloc(3 * 1024);
    EXPECT_EQ(three, wiz_region_base + 0x601000);
    EXPECT_EQ(wiz_block_table[6148], 3);
    void *gap = region_alloc(2048);
    EXPECT_EQ(gap, wiz_region_base + 0x600000);
}

TEST_F(Region, SplitAt2048ChoosesHeapOrRegionAndCountsBlocks)
{
    void *small = region_alloc(2047);
    EXPECT_FALSE(in_region(small));
    EXPECT_NE(small, nullptr);
    region_free(small);

    void *two = region_alloc(2048);
    void *three = region_alloc(2049);
    ASSERT_TRUE(in_region(two));
    ASSERT_TRUE(in_region(three));
    EXPECT_EQ(wiz_block_table[block_of(two)], 2);
    EXPECT_EQ(wiz_block_table[block_of(three)], 3);
    EXPECT_EQ(block_of(three), block_of(two) + 2);
    for (uint32_t k = 0; k < WIZ_BLOCK_COUNT; k++)
        if (k != 0 && k != 150 && k != 300 && k != 450 && k != 600 && k != block_of(two) && k != block_of(three)) {
            ASSERT_EQ(wiz_block_table[k], 0) << "block " << k;
        }
}

TEST_F(Region, LargeRequestFallsBackToTheHeapWhenTheRegionIsFull)
{
    fill_region();
    std::string out;
    void *p = nullptr;
    out = captured_stdout([&] { p = region_alloc(4096); });
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(in_region(p));
    EXPECT_EQ(out, "");
    memset(p, 0xAB, 4096);
    region_free(p);
}

TEST_F(Region, RunThatWouldPassTheEndOfTheTableIsNoRoom)
{
    // Leave exactly the last 4 blocks free: 4 fit, 5 do not.
    fill_region();
    for (uint32_t k = WIZ_BLOCK_COUNT - 4; k < WIZ_BLOCK_COUNT; k++)
        wiz_block_table[k] = 0;
    void *too_big = region_alloc(5 * 1024);
    EXPECT_FALSE(in_region(too_big));
    free(too_big);
    void *fits = region_alloc(4 * 1024);
    EXPECT_EQ(fits, block(WIZ_BLOCK_COUNT - 4));
}

TEST_F(Region, ScanStepsOverRunsByTheirLengthNotBlockByBlock)
{
    // A run of 10 blocks whose inner entries hold a stray value: a scan that
    // stepped block by block would trip over it; the recorded length skips it.
    wiz_block_table[first_free_block] = 10;
    wiz_block_table[first_free_block + 5] = 1000;
    void *p = region_alloc(2048);
    EXPECT_EQ(p, block(first_free_block + 10));
}

TEST_F(Region, FreeReleasesExactlyTheRunItsAddressStarts)
{
    region_free(nullptr);
    void *a = region_alloc(4 * 1024);
    void *b = region_alloc(2048);
    region_free((uint8_t *)a + WIZ_BLOCK_BYTES);  // a later block of the run: nothing
    EXPECT_EQ(wiz_block_table[block_of(a)], 4);
    region_free(a);
    EXPECT_EQ(wiz_block_table[block_of(a)], 0);
    EXPECT_EQ(wiz_block_table[block_of(b)], 2);
    EXPECT_EQ(region_alloc(4 * 1024), a);
}

TEST_F(Region, CallocZeroesAndRefusesZeroOrOversizedProducts)
{
    void *p = region_alloc(8192);
    memset(p, 0x5A, 8192);
    region_free(p);
    uint8_t *q = (uint8_t *)region_calloc(4, 2048);
    ASSERT_EQ((void *)q, p);
    for (int i = 0; i < 8192; i++)
        ASSERT_EQ(q[i], 0) << i;

    int32_t before[WIZ_BLOCK_COUNT];
    memcpy(before, wiz_block_table, sizeof before);
    std::string out = captured_stdout([] {
        EXPECT_EQ(region_calloc(0, 100), nullptr);
        EXPECT_EQ(region_calloc(100, 0), nullptr);
        // 0x10000 x 0x10001 wraps to 0x10000 in 32 bits: refused, not 64 KiB.
        EXPECT_EQ(region_calloc(0x10000, 0x10001), nullptr);
        EXPECT_EQ(region_calloc(0x80000000u, 2), nullptr);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(memcmp(before, wiz_block_table, sizeof before), 0);
}

TEST_F(Region, ReallocTableOfNullAndZero)
{
    EXPECT_EQ(region_realloc(nullptr, 0), nullptr);
    void *p = region_realloc(nullptr, 3000);
    ASSERT_TRUE(in_region(p));
    EXPECT_EQ(wiz_block_table[block_of(p)], 3);
    EXPECT_EQ(region_realloc(p, 0), nullptr);
    EXPECT_EQ(wiz_block_table[block_of(p)], 0);
    void *h = region_realloc(nullptr, 100);
    ASSERT_FALSE(in_region(h));
    EXPECT_EQ(region_realloc(h, 0), nullptr);  // freed; a leak or double free shows under the sanitizers
}

TEST_F(Region, ReallocOfARunCopiesTheLesserOfRunAndSize)
{
    uint8_t *run = (uint8_t *)region_alloc(3 * 1024);
    ASSERT_TRUE(in_region(run));
    uint32_t old_block = block_of(run);
    // A marked run right after the old one, so a copy that runs long picks up
    // the marks; it also keeps the new run clear of the old one, so what the
    // copy does cannot depend on the direction memcpy takes over an overlap.
    uint8_t *next = (uint8_t *)region_alloc(2048);
    ASSERT_EQ(next, run + 3 * 1024);
    for (int i = 0; i < 3 * 1024; i++)
        run[i] = (uint8_t)(i * 7 + 1);
    memset(next, 0xEE, 2048);

    uint8_t *grown = (uint8_t *)region_realloc(run, 5000);
    ASSERT_EQ(grown, next + 2048);
    EXPECT_EQ(wiz_block_table[block_of(grown)], 5);
    EXPECT_EQ(wiz_block_table[old_block], 0);
    for (int i = 0; i < 3 * 1024; i++)
        ASSERT_EQ(grown[i], (uint8_t)(i * 7 + 1)) << i;
    for (int i = 3 * 1024; i < 5000; i++)
        ASSERT_EQ(grown[i], 0) << i;  // fresh region memory, not copied

    uint8_t *shrunk = (uint8_t *)region_realloc(grown, 1000);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_FALSE(in_region(shrunk));
    EXPECT_EQ(wiz_block_table[block_of(grown)], 0);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(shrunk[i], (uint8_t)(i * 7 + 1)) << i;
    region_free(shrunk);
}

TEST_F(Region, ReallocOfAHeapPointerGoesToTheHeap)
{
    char *p = (char *)region_alloc(100);
    ASSERT_FALSE(in_region(p));
    strcpy(p, "kept across the move");
    char *q = (char *)region_realloc(p, 4000);
    ASSERT_FALSE(in_region(q));
    EXPECT_STREQ(q, "kept across the move");
    for (uint32_t k = first_free_block; k < WIZ_BLOCK_COUNT; k++)
        ASSERT_EQ(wiz_block_table[k], 0);
    region_free(q);
}

// ---- The heap refusing: in a child process whose heap has run dry --------
//
// With the C library's allocator (the desktop and handheld builds) the child
// uses the heap up. A sanitizer's allocator cannot be used up so: its heap
// grows into address space it reserved at start, which RLIMIT_AS does not
// bound, and under RLIMIT_DATA the thread sanitizer dies mapping its own
// shadow before its heap refuses. There the heap refuses at the call
// instead, for both sanitizers alike: the dry child is held as the
// program's thread to a heap limit of what it holds already, so the model's
// allocation wrappers (platform/simulated/heap_calls.cpp) answer NULL, as a
// dry heap does.

// GCC says so with a macro, clang (the fuzz build's) with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_OF_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_OF_A_SANITIZER 1
#endif
#endif
#ifndef HEAP_OF_A_SANITIZER
#define HEAP_OF_A_SANITIZER 0
#endif

// Dries the heap: on a 64-bit desktop by using it up after capping the
// address space, on the 32-bit handheld build by filling its address space.
void dry_the_heap()
{
#if HEAP_OF_A_SANITIZER
    sim::set_program_thread(true);
    sim::set_heap_limit(sim::heap_used());
#else
    if (sizeof(void *) == 8) {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (statm != nullptr) {
            if (fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            fclose(statm);
        }
        limit.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (64u << 20);
        setrlimit(RLIMIT_AS, &limit);
    }
    // Kept in a volatile, or the compiler drops the unused allocations.
    static void *volatile taken;
    for (size_t size = 64u << 20; size >= 16; size /= 2)
        while ((taken = malloc(size)) != nullptr) {
        }
    // Chunks freed before the fork wait in per-size lists; empty every one.
    for (size_t size = 4096; size > 0; size -= 8)
        while ((taken = malloc(size)) != nullptr) {
        }
    while ((taken = malloc(0)) != nullptr) {
    }
#endif
}

// Runs body in a child with its standard output in a file; returns the
// child's exit status and what it printed.
std::pair<int, std::string> in_dry_child(const std::function<int()> &body)
{
    char path[] = "/tmp/region_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {-1, "mkstemp failed"};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dry_the_heap();
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string out;
    char buffer[512];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, (size_t)n);
    close(fd);
    unlink(path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

class DryHeap : public Region {};

TEST_F(DryHeap, SmallRequestIsPlacedInTheRegionByFirstFit)
{
    auto [status, out] = in_dry_child([] {
        void *p = region_alloc(100);
        if (p != wiz_region_base + 0x600000 || wiz_block_table[first_free_block] != 1)
            return 1;
        void *q = region_alloc(1500);
        if (q != wiz_region_base + 0x600400 || wiz_block_table[first_free_block + 1] != 2)
            return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
}

TEST_F(DryHeap, ZeroBytesRefusedByTheHeapLeaveTheTableAlone)
{
    auto [status, out] = in_dry_child([] {
        int32_t before[WIZ_BLOCK_COUNT];
        memcpy(before, wiz_block_table, sizeof before);
        static void *volatile probe;
        probe = malloc(0);
        if (probe != nullptr)
            return 77;  // this heap still hands out empty blocks
        if (region_alloc(0) != nullptr)
            return 1;
        return memcmp(before, wiz_block_table, sizeof before) == 0 ? 0 : 2;
    });
    if (status == 77)
        GTEST_SKIP() << "malloc(0) still succeeds with a dry heap here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Could not malloc 0\n");
}

TEST_F(DryHeap, NeitherSourceServesAndTheMessagesSaySo)
{
    auto [status, out] = in_dry_child([] {
        if (region_alloc(0xFFFFFFFFu) != nullptr)
            return 1;
        // A region run that cannot move: no room and no heap; the run stays.
        uint8_t *run = (uint8_t *)region_alloc(2048);
        if (run == nullptr)
            return 2;
        run[0] = 42;
        for (uint32_t k = first_free_block; k < WIZ_BLOCK_COUNT; k++)
            if (wiz_block_table[k] == 0)
                wiz_block_table[k] = 1;
        if (region_realloc(run, 8192) != nullptr)
            return 3;
        if (wiz_block_table[first_free_block] != 2 || run[0] != 42)
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Could not malloc -1\nCould not malloc 8192\n");
}

TEST_F(DryHeap, HeapReallocFailureKeepsTheOldBlock)
{
    char *p = (char *)malloc(64);
    ASSERT_NE(p, nullptr);
    strcpy(p, "still here");
    auto [status, out] = in_dry_child([p] {
        if (region_realloc(p, 1u << 24) != nullptr)
            return 1;
        return strcmp(p, "still here") == 0 ? 0 : 2;
    });
    free(p);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Could not realloc 16777216\n");
}

// ---- A random sequence against a model of the table ----------------------

TEST_F(Region, RandomSequenceMatchesAFirstFitModel)
{
    std::vector<bool> used(WIZ_BLOCK_COUNT, false);
    for (uint32_t k = 0; k < first_free_block; k++)
        used[k] = true;
    struct Live {
        uint32_t size;
        uint8_t tag;
    };
    std::map<uint8_t *, Live> live;  // every live allocation, region or heap
    auto model_fit = [&](uint32_t n) -> int64_t {
        for (uint32_t b = 0; b + n <= WIZ_BLOCK_COUNT; b++) {
            uint32_t j = 0;
            while (j < n && !used[b + j])
                j++;
            if (j == n)
                return b;
            b += j;
        }
        return -1;
    };
    auto mark = [&](uint8_t *p, uint32_t n, bool on) {
        for (uint32_t k = 0; k < n; k++)
            used[block_of(p) + k] = on;
    };
    auto check_contents = [&](uint8_t *p, const Live &l) {
        for (uint32_t i = 0; i < l.size; i += 97)
            ASSERT_EQ(p[i], l.tag) << "allocation overwritten";
    };
    auto blocks = [](uint32_t size) { return size / 1024 + (size % 1024 != 0); };

    std::mt19937 random(2024);
    uint8_t next_tag = 1;
    for (int step = 0; step < 4000; step++) {
        int action = (int)(random() % 10);  // 0-3 alloc, 4-7 free, 8-9 resize
        if (action < 4 || live.empty()) {
            uint32_t size = random() % 8 == 0 ? (uint32_t)(random() % 2048) : 2048 + (uint32_t)(random() % 300000);
            int64_t expected = size >= 2048 ? model_fit(blocks(size)) : -2;
            uint8_t *p = (uint8_t *)region_alloc(size);
            ASSERT_NE(p, nullptr);
            if (expected >= 0) {
                ASSERT_EQ(p, block((uint32_t)expected));
                mark(p, blocks(size), true);
            } else {
                ASSERT_FALSE(in_region(p));
            }
            memset(p, next_tag, size);
            live[p] = {size, next_tag};
            next_tag = (uint8_t)(next_tag % 250 + 1);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            uint8_t *p = it->first;
            Live l = it->second;
            check_contents(p, l);
            live.erase(it);
            if (action < 8) {
                if (in_region(p))
                    mark(p, blocks(l.size), false);
                region_free(p);
            } else {
                uint32_t size = 2048 + (uint32_t)(random() % 100000);
                uint32_t run_bytes = in_region(p) ? (uint32_t)wiz_block_table[block_of(p)] * 1024 : 0;
                int64_t expected = in_region(p) ? model_fit(blocks(size)) : -2;
                uint8_t *q = (uint8_t *)region_realloc(p, size);
                ASSERT_NE(q, nullptr);
                if (run_bytes != 0) {
                    ASSERT_EQ(run_bytes, blocks(l.size) * 1024);
                    if (expected >= 0) {
                        ASSERT_EQ(q, block((uint32_t)expected));
                        mark(q, blocks(size), true);
                    }
                    mark(p, blocks(l.size), false);
                }
                for (uint32_t i = 0; i < std::min(l.size, size); i += 97)
                    ASSERT_EQ(q[i], l.tag);
                memset(q, l.tag, size);
                live[q] = {size, l.tag};
            }
        }
        // The table agrees with the model: a run starts exactly where a live
        // region allocation starts, and runs lie inside the table.
        if (step % 200 == 0 || step == 3999) {
            std::vector<bool> seen(WIZ_BLOCK_COUNT, false);
            for (uint32_t k = 0; k < first_free_block; k++)
                seen[k] = true;
            for (const auto &[p, l] : live) {
                if (!in_region(p))
                    continue;
                uint32_t b = block_of(p), n = blocks(l.size);
                ASSERT_EQ(wiz_block_table[b], (int32_t)n);
                ASSERT_LE(b + n, (uint32_t)WIZ_BLOCK_COUNT);
                for (uint32_t k = b; k < b + n; k++) {
                    ASSERT_FALSE(seen[k]) << "runs overlap at block " << k;
                    seen[k] = true;
                    if (k != b) {
                        ASSERT_EQ(wiz_block_table[k], 0);
                    }
                }
            }
            ASSERT_EQ(seen, used);
            for (const auto &[p, l] : live)
                check_contents(p, l);
        }
    }
    for (const auto &[p, l] : live)
        region_free(p);
}

}  // namespace

namespace {

class AfterStartUp : public FreshHandheld {};

TEST_F(AfterStartUp, FirstRunsFollowStartUpsReservations)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0);
    testing::internal::GetCapturedStdout();
    void *first = region_alloc(2048);
    void *second = region_alloc(2048);
    EXPECT_EQ(first, wiz_region_base + 0x600000);
    EXPECT_EQ(second, wiz_region_base + 0x600800);
    region_free(first);
    EXPECT_EQ(region_alloc(3 * 1024), wiz_region_base + 0x601000);
    EXPECT_EQ(region_alloc(2048), wiz_region_base + 0x600000);
    wiz_deinit();
}

}  // namespace
