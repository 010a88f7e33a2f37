// Alloc/free patterns on the region allocator beside glibc's malloc, with 10,
// 100 and 1,000 runs live: each step frees one live run at random and takes
// a new one of a random size (2 to 16 KiB, region-first sizes). The counter
// "vs_malloc" is the ratio of the two times per step.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <chrono>
#include <random>
#include <vector>

#include "device/wiz.h"
#include "platform/regs.h"

namespace {

// The region as start-up leaves it: mapped, with its stretches reserved.
void prepare_region()
{
    static uint8_t *memory;
    if (memory == nullptr)
        memory = (uint8_t *)mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    wiz_region_base = memory;
    memset(wiz_block_table, 0, sizeof wiz_block_table);
    for (uint32_t page = 0; page < 4; page++)
        region_reserve(PHYS_REGION + page * WIZ_PAGE_BYTES, WIZ_PAGE_BYTES);
    region_reserve(0x2A96000, 0x56A000);
}

struct Pattern {
    std::vector<uint32_t> sizes;   // size of the run taken at each step
    std::vector<uint32_t> victims; // which live slot is freed at each step
};

Pattern make_pattern(size_t live, size_t steps)
{
    std::mt19937 random(7);
    Pattern p;
    for (size_t i = 0; i < live + steps; i++)
        p.sizes.push_back(2048 + (uint32_t)(random() % (14 * 1024)));
    for (size_t i = 0; i < steps; i++)
        p.victims.push_back((uint32_t)(random() % live));
    return p;
}

template <typename Alloc, typename Free>
double run_pattern(const Pattern &p, size_t live, Alloc alloc, Free release, size_t *steps_done)
{
    std::vector<void *> slots(live);
    for (size_t i = 0; i < live; i++)
        slots[i] = alloc(p.sizes[i]);
    auto start = std::chrono::steady_clock::now();
    for (size_t s = 0; s < p.victims.size(); s++) {
        void *&slot = slots[p.victims[s]];
        release(slot);
        slot = alloc(p.sizes[live + s]);
        benchmark::DoNotOptimize(slot);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (void *slot : slots)
        release(slot);
    *steps_done = p.victims.size();
    return seconds;
}

void BM_region(benchmark::State &state)
{
    size_t live = (size_t)state.range(0);
    Pattern p = make_pattern(live, 2000);
    size_t steps = 0;
    double region_seconds = 0, malloc_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare_region();
        state.ResumeTiming();
        region_seconds += run_pattern(p, live, region_alloc, region_free, &steps);
    }
    for (int64_t i = 0; i < state.iterations(); i++)
        malloc_seconds += run_pattern(p, live, malloc, free, &steps);
    double region_step = region_seconds / ((double)state.iterations() * (double)steps);
    double malloc_step = malloc_seconds / ((double)state.iterations() * (double)steps);
    state.counters["region_ns_per_step"] = region_step * 1e9;
    state.counters["malloc_ns_per_step"] = malloc_step * 1e9;
    state.counters["vs_malloc"] = region_step / malloc_step;
}

}  // namespace

BENCHMARK(BM_region)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
