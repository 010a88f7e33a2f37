// wiz_pcm_queue at each rate beside a plain memcpy of the same output bytes:
// the conversions write each frame straight into the slot, so they should
// cost a small multiple of the copy. The counter "vs_memcpy" is the ratio.
#include <benchmark/benchmark.h>

#include <string.h>

#include <chrono>
#include <vector>

#include "device/sound.h"
#include "device/wiz.h"

namespace {

// The largest chunk of each kind: it fills one slot.
struct Rate {
    int rate, stereo, input_bytes;
};
const Rate rates[] = {{11025, 0, 2940}, {11025, 1, 2940}, {15000, 0, 3920}, {15000, 1, 3920}, {22050, 0, 5880}};

double seconds_per_memcpy(size_t bytes)
{
    std::vector<uint8_t> in(bytes, 1), out(bytes);
    const int rounds = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_pcm_queue(benchmark::State &state)
{
    const Rate &r = rates[state.range(0)];
    wiz_pcm_rate = r.rate;
    wiz_pcm_stereo = r.stereo;
    std::vector<uint8_t> in((size_t)r.input_bytes);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (uint8_t)i;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        wiz_pcm_queue(in.data(), r.input_bytes);
        benchmark::ClobberMemory();
    }
    double queue_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           (double)state.iterations();
    size_t out = (size_t)wiz_pcm_chunk_length.load();
    state.SetBytesProcessed((int64_t)(state.iterations() * out));
    state.SetLabel(std::to_string(r.rate) + (r.stereo ? " stereo" : " mono"));
    double memcpy_seconds = seconds_per_memcpy(out);
    state.counters["memcpy_ns"] = memcpy_seconds * 1e9;
    state.counters["vs_memcpy"] = queue_seconds / memcpy_seconds;
}

void BM_memcpy_same_bytes(benchmark::State &state)
{
    const Rate &r = rates[state.range(0)];
    size_t out = r.rate == 11025 ? 2 * (size_t)r.input_bytes : r.rate == 15000 ? 3 * (size_t)r.input_bytes / 2 : (size_t)r.input_bytes;
    std::vector<uint8_t> in(out, 1), slot(out);
    for (auto _ : state) {
        memcpy(slot.data(), in.data(), out);
        benchmark::DoNotOptimize(slot.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * out));
}

}  // namespace

BENCHMARK(BM_pcm_queue)->DenseRange(0, 4)->Name("pcm_queue");
BENCHMARK(BM_memcpy_same_bytes)->DenseRange(0, 4)->Name("memcpy_same_bytes");

BENCHMARK_MAIN();
