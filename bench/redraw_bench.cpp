// One full redraw pass of each launcher screen (background picture with its
// palette upload, then every text), next to a memcpy of one display page in
// the same run. The counter "page_copies" is the redraw's time in page copies:
// the screens redraw everything on every press, so this is what a press
// costs beyond the flip, in a unit that carries over between machines.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/simulated/sim.h"

namespace {

alignas(64) unsigned char page_from[WIZ_PAGE_BYTES];
alignas(64) unsigned char page_to[WIZ_PAGE_BYTES];

void copy_page()
{
    memcpy(page_to, page_from, sizeof page_to);
    benchmark::DoNotOptimize(page_to);
    benchmark::ClobberMemory();
}

template <class F>
double nanoseconds_per_call(F f, int calls)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++)
        f();
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

// The best of a few rounds, so a stray interruption does not inflate it.
double page_copy_ns()
{
    double best = 1e30;
    for (int round = 0; round < 15; round++)
        best = std::min(best, nanoseconds_per_call(copy_page, 200));
    return best;
}

// A started device layer and a full catalogue: 30 games, the selection in
// the middle so that all 21 rows and the arrow are drawn.
void start_launcher()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    sim::reset();
    sim::set_access_logging(false);
    if (wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "redraw_bench: wiz_init failed\n");
        return;
    }
    game_count = 0;
    for (int i = 0; i < 30; i++)
        snprintf(game_catalogue[game_count++], GAME_SLOT_BYTES, "isos/Some Game Title %02d.bin", i);
    selection = 15;
    option_record = option_defaults;
}

template <class Draw>
void redraw(benchmark::State &state, Draw draw)
{
    start_launcher();
    double copy_ns = page_copy_ns();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(wiz_draw_page()[0]);
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    double pass_ns = spent.count() / std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["page_copy_ns"] = copy_ns;
    state.counters["page_copies"] = pass_ns / copy_ns;
}

void BM_ListScreenRedraw(benchmark::State &state)
{
    redraw(state, [] { list_screen_draw(); });
}

void BM_OptionsScreenRedraw(benchmark::State &state)
{
    redraw(state, [] { options_screen_draw(5); });
}

void BM_PageMemcpy(benchmark::State &state)
{
    for (auto _ : state)
        copy_page();
    state.SetBytesProcessed(state.iterations() * WIZ_PAGE_BYTES);
}

BENCHMARK(BM_ListScreenRedraw);
BENCHMARK(BM_OptionsScreenRedraw);
BENCHMARK(BM_PageMemcpy);

}  // namespace

BENCHMARK_MAIN();
