// The program's heap held to the handheld's: what each request costs, every
// allocation call at and past the limit, realloc keeping the old block,
// blocks nobody counted, the threads that count, the reserved region's
// fallback to the heap, and the model's own allocations left out.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"

namespace {

const uint64_t mib = 1u << 20;

// Where a block goes so that the compiler cannot drop an allocation whose
// pointer it sees unused.
void *volatile sink;

void *kept(void *block)
{
    sink = block;
    return block;
}

// Called through these, so that the compiler judges neither a refused
// realloc's old block nor an overflowing product.
void *(*volatile reallocate)(void *, size_t) = realloc;
void *(*volatile allocate_zeroed)(size_t, size_t) = calloc;

// Standard output captured by the test's own machinery, which is not the
// program's heap.
void start_capture()
{
    sim::OwnAllocations own;
    testing::internal::CaptureStdout();
}

std::string captured()
{
    sim::OwnAllocations own;
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The calling thread held as the program's for the test.
class Heap : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        sim::set_program_thread(true);
        used_at_start = sim::heap_used();
    }
    void TearDown() override
    {
        sim::set_program_thread(false);
        std::set_new_handler(nullptr);
        FreshHandheld::TearDown();
    }
    // Limits the heap to what is held now and bytes more.
    void allow(uint64_t bytes) { sim::set_heap_limit(sim::heap_used() + bytes); }

    uint64_t used_at_start = 0;
};

// ---- What a request costs ----------------------------------------------------

TEST(HeapCost, IsMallocngsSlotBelowTheMappingThresholdAndWholePagesFromIt)
{
    struct Case {
        uint64_t bytes, cost;
    } cases[] = {
        {0, 16},                    // the smallest slot
        {12, 16},                   // 12 and the 4-byte header fill one unit
        {13, 32},
        {156, 160},                 // 10 units: the last class of one unit's step
        {157, 192},                 // 11 units needed: the class of 12
        {1000, 1008},               // 63 units
        {131051, 131056},           // the largest slot, 8191 units
        {131052, 131072},           // a mapping: with 20 bytes of headers, 32 pages
        {131053, 135168},
        {1u << 20, (1u << 20) + 4096},
        {0x7FFFEFFE, 0x80000000},
        {0x7FFFEFFF, UINT64_MAX},   // refused on the 32-bit handheld whatever it holds
        {(uint64_t)SIZE_MAX, UINT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim::heap_cost(c.bytes), c.cost) << c.bytes << " bytes";
}

TEST(HeapCost, GrowsWithTheRequest)
{
    uint64_t previous = 0;
    for (uint64_t bytes = 0; bytes < 300000; bytes += 7) {
        uint64_t cost = sim::heap_cost(bytes);
        ASSERT_GE(cost, bytes + 4) << bytes;
        ASSERT_GE(cost, previous) << bytes;
        ASSERT_EQ(cost % 16, 0u) << bytes;
        previous = cost;
    }
}

TEST(HeapLimit, IsTheHandheldsAfterReset)
{
    sim::set_heap_limit(5 * mib);
    sim::reset();
    EXPECT_EQ(sim::heap_limit(), (uint64_t)sim::handheld_heap_mib * mib);
    EXPECT_EQ(sim::handheld_heap_mib, 32);
}

// ---- Every call at the limit and past it --------------------------------------

struct Call {
    const char *name;
    uint64_t cost;
    size_t bytes;                         // what the block holds
    bool throws;                          // a refusal is std::bad_alloc, not null
    std::function<void *()> allocate;     // null when refused (errno says why)
    std::function<void(void *)> release;
};

// Runs allocate, with a throw of std::bad_alloc as a refusal; threw says so.
void *attempt(const Call &call, bool &threw)
{
    threw = false;
    try {
        return kept(call.allocate());
    } catch (const std::bad_alloc &) {
        threw = true;
        return nullptr;
    }
}

std::vector<Call> calls()
{
    const auto plain_free = [](void *p) { free(p); };
    const auto align64 = std::align_val_t(64);
    return {
        {"malloc", sim::heap_cost(1000), 1000, false, [] { return malloc(1000); }, plain_free},
        {"malloc of a mapping", sim::heap_cost(200000), 200000, false, [] { return malloc(200000); }, plain_free},
        {"malloc(0)", 16, 0, false, [] { return malloc(0); }, plain_free},
        {"calloc", sim::heap_cost(1000), 1000, false, [] { return calloc(10, 100); }, plain_free},
        {"realloc of null", sim::heap_cost(1000), 1000, false, [] { return realloc(nullptr, 1000); }, plain_free},
        {"posix_memalign", sim::heap_cost(1000 + 48), 1000, false,
         [] {
             void *p = nullptr;
             int result = posix_memalign(&p, 64, 1000);
             if (result != 0)
                 errno = result;  // the call's own error, for the check below
             return result == 0 ? p : nullptr;
         },
         plain_free},
        {"aligned_alloc", sim::heap_cost(8192 + 4096 - 16), 8192, false, [] { return aligned_alloc(4096, 8192); },
         plain_free},
        {"memalign", sim::heap_cost(1000 + 112), 1000, false, [] { return memalign(128, 1000); }, plain_free},
        {"new", sim::heap_cost(1000), 1000, true, [] { return ::operator new(1000); },
         [](void *p) { ::operator delete(p); }},
        {"new[]", sim::heap_cost(1000), 1000, true, [] { return (void *)new char[1000]; },
         [](void *p) { delete[] (char *)p; }},
        {"nothrow new", sim::heap_cost(1000), 1000, false, [] { return ::operator new(1000, std::nothrow); },
         [](void *p) { ::operator delete(p, std::nothrow); }},
        {"nothrow new[]", sim::heap_cost(1000), 1000, false, [] { return (void *)new (std::nothrow) char[1000]; },
         [](void *p) { delete[] (char *)p; }},
        {"aligned new", sim::heap_cost(1000 + 48), 1000, true, [=] { return ::operator new(1000, align64); },
         [=](void *p) { ::operator delete(p, align64); }},
        {"aligned new[]", sim::heap_cost(1000 + 48), 1000, true, [=] { return ::operator new[](1000, align64); },
         [=](void *p) { ::operator delete[](p, align64); }},
        {"aligned nothrow new", sim::heap_cost(1000 + 48), 1000, false,
         [=] { return ::operator new(1000, align64, std::nothrow); },
         [=](void *p) { ::operator delete(p, align64, std::nothrow); }},
        {"aligned nothrow new[]", sim::heap_cost(1000 + 48), 1000, false,
         [=] { return ::operator new[](1000, align64, std::nothrow); },
         [=](void *p) { ::operator delete[](p, align64, std::nothrow); }},
    };
}

TEST_F(Heap, EveryCallFitsAtTheLimitAndIsRefusedPastIt)
{
    for (const Call &call : calls()) {
        SCOPED_TRACE(call.name);
        uint64_t before = sim::heap_used();
        allow(call.cost - 1);
        errno = 0;
        bool threw = false;
        void *refused = attempt(call, threw);
        int error = errno;
        allow(64 * mib);   // room again for the test's own checks
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(threw, call.throws);
        if (!call.throws) {
            EXPECT_EQ(error, ENOMEM);
        }
        EXPECT_EQ(sim::heap_used(), before);

        allow(call.cost);
        void *block = attempt(call, threw);
        allow(64 * mib);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(threw);
        memset(block, 0x5A, call.bytes);
        EXPECT_EQ(sim::heap_used(), before + call.cost);
        EXPECT_GE(sim::heap_peak(), before + call.cost);
        call.release(block);
        EXPECT_EQ(sim::heap_used(), before);
    }
}

TEST_F(Heap, CallocOfAProductThatOverflowsIsRefused)
{
    allow(64 * mib);
    errno = 0;
    EXPECT_EQ(kept(allocate_zeroed(SIZE_MAX / 2, 3)), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(kept(allocate_zeroed((size_t)1 << (sizeof(size_t) * 4), (size_t)1 << (sizeof(size_t) * 4))), nullptr);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

TEST_F(Heap, ReallocThatCannotGrowKeepsTheOldBlockAndItsCount)
{
    char *p = (char *)kept(malloc(1000));
    ASSERT_NE(p, nullptr);
    strcpy(p, "kept across the refusal");
    // A slot that grows moves: the old block and the new are held at once.
    allow(sim::heap_cost(2000) - 1);
    errno = 0;
    void *refused = kept(reallocate(p, 2000));
    int error = errno;
    allow(64 * mib);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_STREQ(p, "kept across the refusal");
    EXPECT_EQ(sim::heap_used(), used_at_start + sim::heap_cost(1000));

    sim::set_heap_limit(used_at_start + sim::heap_cost(1000) + sim::heap_cost(2000));
    char *q = (char *)kept(reallocate(p, 2000));
    allow(64 * mib);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "kept across the refusal");
    EXPECT_EQ(sim::heap_used(), used_at_start + sim::heap_cost(2000));
    EXPECT_GE(sim::heap_peak(), used_at_start + sim::heap_cost(1000) + sim::heap_cost(2000));
    free(q);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

TEST_F(Heap, ReallocShrinksPastTheLimitAndMappingsGrowInPlace)
{
    char *p = (char *)kept(malloc(200000));
    ASSERT_NE(p, nullptr);
    // With nothing left (the limit below what is held), a shrink still fits.
    sim::set_heap_limit(used_at_start);
    char *small = (char *)kept(reallocate(p, 100));
    allow(64 * mib);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(sim::heap_used(), used_at_start + sim::heap_cost(100));
    free(small);

    // A mapping grows by the difference alone.
    p = (char *)kept(malloc(200000));
    ASSERT_NE(p, nullptr);
    uint64_t grown = sim::heap_cost(300000);
    sim::set_heap_limit(used_at_start + grown - 1);
    void *refused = kept(reallocate(p, 300000));
    sim::set_heap_limit(used_at_start + grown);
    char *q = (char *)kept(reallocate(p, 300000));
    allow(64 * mib);
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(sim::heap_used(), used_at_start + grown);
    free(q);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

TEST_F(Heap, AFreeOfABlockNobodyCountedChangesNothing)
{
    void *theirs;
    {
        sim::OwnAllocations own;
        theirs = kept(malloc(5000));
    }
    sim::set_program_thread(false);
    void *other_thread = kept(malloc(5000));
    sim::set_program_thread(true);
    void *mine = kept(malloc(1000));
    EXPECT_EQ(sim::heap_used(), used_at_start + sim::heap_cost(1000));
    free(theirs);
    free(other_thread);
    EXPECT_EQ(sim::heap_used(), used_at_start + sim::heap_cost(1000));
    free(mine);
    EXPECT_EQ(sim::heap_used(), used_at_start);
    free(nullptr);
    EXPECT_EQ(sim::heap_used(), used_at_start);
    // The C library's own block: counted where the C library is linked in
    // (the handheld build's static one), not where it is a shared library;
    // either way its free leaves the count as it was before.
    char *copy = strdup("the C library's");
    ASSERT_NE(copy, nullptr);
    free(copy);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

TEST_F(Heap, ManyBlocksAreCountedAndForgottenInAnyOrder)
{
    // More blocks than the pointer table's first size, freed every other one
    // first: its growth and its removals keep every count.
    std::vector<void *> blocks;
    {
        sim::OwnAllocations own;
        blocks.reserve(40000);
    }
    for (int i = 0; i < 40000; i++)
        blocks.push_back(kept(malloc(24)));
    EXPECT_EQ(sim::heap_used(), used_at_start + 40000 * sim::heap_cost(24));
    for (size_t i = 0; i < blocks.size(); i += 2)
        free(blocks[i]);
    EXPECT_EQ(sim::heap_used(), used_at_start + 20000 * sim::heap_cost(24));
    for (size_t i = 1; i < blocks.size(); i += 2)
        free(blocks[i]);
    EXPECT_EQ(sim::heap_used(), used_at_start);
    sim::OwnAllocations own;
    blocks = {};
}

// ---- The new handler ----------------------------------------------------------

int handler_calls;

TEST_F(Heap, ThrowingNewRunsTheNewHandlerUntilTheBlockFits)
{
    handler_calls = 0;
    allow(0);
    std::set_new_handler([] {
        // Frees room on its second call, as a handler that drops a cache.
        if (++handler_calls == 2)
            sim::set_heap_limit(sim::heap_used() + sim::heap_cost(1000));
    });
    void *p = kept(::operator new(1000));
    allow(64 * mib);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(handler_calls, 2);
    ::operator delete(p);
}

TEST_F(Heap, NothrowNewIsNullWhenTheNewHandlerThrows)
{
    handler_calls = 0;
    allow(0);
    std::set_new_handler([] {
        handler_calls++;
        throw std::bad_alloc();
    });
    void *refused = kept(::operator new(1000, std::nothrow));
    int calls_then = handler_calls;
    bool threw = false;
    try {
        kept(::operator new(1000));
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    allow(64 * mib);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(calls_then, 1);
    EXPECT_TRUE(threw);
    EXPECT_EQ(handler_calls, 2);
}

// ---- The threads that count ---------------------------------------------------

void *allocate_on_thread(void *)
{
    return kept(malloc(1000));
}

TEST_F(Heap, AThreadTheProgramStartsCountsAndOneTheSimulatorStartsDoesNot)
{
    struct Case {
        bool started_by_program;
        uint64_t counted;
    } cases[] = {{true, sim::heap_cost(1000)}, {false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.started_by_program ? "started by the program" : "started by the simulator");
        uint64_t before = sim::heap_used();   // the trace's text among it
        sim::set_program_thread(c.started_by_program);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, allocate_on_thread, nullptr), 0);
        void *block = nullptr;
        ASSERT_EQ(pthread_join(thread, &block), 0);
        sim::set_program_thread(true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(sim::heap_used(), before + c.counted);
        free(block);
        EXPECT_EQ(sim::heap_used(), before);
    }
}

// ---- The model's own allocations ----------------------------------------------

TEST_F(Heap, ALongAccessLogTakesNothingOfTheProgramsHeap)
{
    uint8_t *window = sim::map_window();
    ASSERT_NE(window, nullptr);
    sim::RegisterValue first = sim::registers().front();
    allow(64 * 1024);
    sim::set_access_logging(true);
    const int reads = 100000;   // 1.6 MB of log, far past the limit
    for (int i = 0; i < reads; i++) {
        if (first.width == 16)
            reg_read16(window, first.offset);
        else
            reg_read32(window, first.offset);
    }
    EXPECT_EQ(sim::access_log().size(), (size_t)reads);
    EXPECT_EQ(sim::heap_used(), used_at_start);
    void *p = kept(malloc(60 * 1024));
    EXPECT_NE(p, nullptr);
    free(p);
    sim::OwnAllocations own;
    sim::clear_log();
    sys_munmap(window, REGISTER_WINDOW_SIZE);
}

TEST_F(Heap, AMisuseIsReportedInFullFromAProgramWithAFullHeap)
{
    // region_alloc before wiz_init: the validation layer's report, then the
    // call itself, whose heap has no room and whose region is not mapped.
    allow(0);
    start_capture();
    void *p = region_alloc(100);
    std::string out = captured();
    allow(64 * mib);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out, "Could not malloc 100\n");
    EXPECT_EQ(sim::heap_used(), used_at_start);
    std::vector<sim::MisuseReport> reports = sim::misuse_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].function, "region_alloc");
    EXPECT_EQ(reports[0].rule, "needs wiz_init first");
}

// ---- The reserved region's fallback to the heap --------------------------------

const uint32_t first_free_block = 6144;

// The region mapped and its start-up stretches reserved as start-up does.
class RegionAndHeap : public Heap {
protected:
    void SetUp() override
    {
        Heap::SetUp();
        map_region_as_start_up();
    }
};

TEST_F(RegionAndHeap, ARequestLargerThanTheHeapIsRefusedWithTheMessage)
{
    start_capture();
    void *p = region_alloc(0x7FFFFFFF);
    EXPECT_EQ(captured(), "Could not malloc 2147483647\n");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

TEST_F(RegionAndHeap, MegabytesComeFromTheRegionThenFromTheHeapUntilItIsFull)
{
    // The region's free stretch in whole 1 MiB runs, then as many blocks as
    // the handheld's heap holds at 1 MiB and a page each.
    const uint32_t region_runs = (WIZ_BLOCK_COUNT - first_free_block) / 1024;
    const uint64_t heap_blocks = ((uint64_t)sim::handheld_heap_mib * mib - used_at_start) / sim::heap_cost(mib);
    ASSERT_EQ(region_runs, 16u);
    ASSERT_EQ(heap_blocks, 31u);

    void *blocks[64];
    int taken = 0;
    start_capture();
    while (taken < 64 && (blocks[taken] = region_alloc(1 << 20)) != nullptr)
        taken++;
    EXPECT_EQ(captured(), "Could not malloc 1048576\n");
    EXPECT_EQ(taken, 47);
    EXPECT_EQ(sim::heap_used(), used_at_start + heap_blocks * sim::heap_cost(mib));
    EXPECT_EQ(sim::heap_peak(), used_at_start + heap_blocks * sim::heap_cost(mib));
    for (int i = 0; i < taken; i++)
        region_free(blocks[i]);
    EXPECT_EQ(sim::heap_used(), used_at_start);
}

}  // namespace
