// Alloc/free patterns on the region allocator beside glibc's malloc, in the
// same run, with 10, 100 and 1,000 runs live: each step frees one live run
// at random and takes a new one of a random size (2 to 16 KiB, region-first
// sizes). Counters per step: ns and floor_ns (malloc's), time_ratio; insns,
// floor_insns and insn_ratio where the instructions are counted in process
// (bench/insn_counter.h).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/insn_counter.h"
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

struct Spent {
    double seconds = 0;
    double insns = 0;  // negative when not counted in process
};

template <typename Alloc, typename Free>
Spent run_pattern(const char *label, const Pattern &p, size_t live, Alloc alloc, Free release)
{
    std::vector<void *> slots(live);
    for (size_t i = 0; i < live; i++)
        slots[i] = alloc(p.sizes[i]);
    CountedRegion region(label);
    auto start = std::chrono::steady_clock::now();
    for (size_t s = 0; s < p.victims.size(); s++) {
        void *&slot = slots[p.victims[s]];
        release(slot);
        slot = alloc(p.sizes[live + s]);
        benchmark::DoNotOptimize(slot);
    }
    Spent spent;
    spent.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spent.insns = region.stop((int64_t)p.victims.size());
    for (void *slot : slots)
        release(slot);
    return spent;
}

void BM_region(benchmark::State &state)
{
    size_t live = (size_t)state.range(0);
    Pattern p = make_pattern(live, 2000);
    std::string name = "region/" + std::to_string(live);
    Spent region, heap;
    for (auto _ : state) {
        state.PauseTiming();
        prepare_region();
        state.ResumeTiming();
        Spent s = run_pattern((name + " region").c_str(), p, live, region_alloc, region_free);
        region.seconds += s.seconds;
        region.insns = s.insns;
    }
    for (int64_t i = 0; i < state.iterations(); i++) {
        Spent s = run_pattern((name + " malloc").c_str(), p, live, malloc, free);
        heap.seconds += s.seconds;
        heap.insns = s.insns;
    }
    double steps = (double)state.iterations() * (double)p.victims.size();
    state.counters["ns"] = region.seconds / steps * 1e9;
    state.counters["floor_ns"] = heap.seconds / steps * 1e9;
    state.counters["time_ratio"] = region.seconds / heap.seconds;
    if (region.insns >= 0 && heap.insns >= 0) {
        state.counters["insns"] = region.insns;
        state.counters["floor_insns"] = heap.insns;
        state.counters["insn_ratio"] = region.insns / heap.insns;
    }
}

}  // namespace

BENCHMARK(BM_region)->Name("region")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
