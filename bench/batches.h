// Figure and floor measured batch by batch in turn, so that both meet the
// same conditions on a shared machine: the time of each is its best batch
// (the least disturbed one shows the work itself), its instructions the mean
// over all batches (bench/insn_counter.h; none when not counted in process).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/insn_counter.h"

class Batches {
public:
    explicit Batches(std::string label) : label_(std::move(label)) {}

    template <class F>
    void run(int passes, F pass)
    {
        CountedRegion region(label_);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; i++) {
            pass();
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        double insns = region.stop(passes);
        best_ns_ = std::min(best_ns_, spent.count() / passes);
        if (insns < 0)
            counted_ = false;
        insns_ += insns;
        batches_++;
    }

    double ns() const { return best_ns_; }
    // Per pass; negative when not counted in process.
    double insns() const { return counted_ && batches_ > 0 ? insns_ / batches_ : -1; }

private:
    std::string label_;
    double best_ns_ = 1e30;
    double insns_ = 0;
    int batches_ = 0;
    bool counted_ = true;
};

// The counters every figure reports: ns, floor_ns, time_ratio, and insns,
// floor_insns, insn_ratio where both were counted and asked for.
inline void report(benchmark::State &state, const Batches &figure, const Batches &floor, bool instructions = true)
{
    state.counters["ns"] = figure.ns();
    state.counters["floor_ns"] = floor.ns();
    state.counters["time_ratio"] = figure.ns() / floor.ns();
    if (instructions && figure.insns() >= 0 && floor.insns() >= 0) {
        state.counters["insns"] = figure.insns();
        state.counters["floor_insns"] = floor.insns();
        state.counters["insn_ratio"] = figure.insns() / floor.insns();
    }
}
