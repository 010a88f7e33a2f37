// The redraw benchmarks, shared by the programs of both backends: for each
// launcher frame, the launcher's redraw beside the plain floor of the same
// frame (bench/frames.h), batch by batch in turn (bench/batches.h).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/batches.h"
#include "bench/frames.h"

namespace redraw_cases {

inline void run(benchmark::State &state, const std::string &name, bench_frame frame)
{
    const int passes = 8;
    Batches redraw(name + " redraw"), floor(name + " floor");
    // A pass of each first: the first may touch pages and caches anew.
    frame_redraw(frame);
    frame_floor(frame);
    for (auto _ : state) {
        redraw.run(passes, [frame] { frame_redraw(frame); });
        floor.run(passes, [frame] { frame_floor(frame); });
    }
    report(state, redraw, floor);
}

// Registers "redraw/list/BACKEND" and "redraw/options/BACKEND".
inline void register_all(const std::string &backend)
{
    for (int f = 0; f < FRAME_COUNT; f++) {
        bench_frame frame = (bench_frame)f;
        std::string name = std::string("redraw/") + (frame == FRAME_LIST ? "list" : "options") + "/" + backend;
        benchmark::RegisterBenchmark(name.c_str(), [name, frame](benchmark::State &state) { run(state, name, frame); });
    }
}

}  // namespace redraw_cases
