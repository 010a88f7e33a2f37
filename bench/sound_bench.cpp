// wiz_pcm_queue at each rate beside a memcpy of the same output bytes, in the
// same run: the conversions write each frame straight into the slot, so they
// should cost a small multiple of the copy. The copy goes into the ring's
// slots in the same turn as the queue's, so that both write over the same
// 94,080 bytes. Counters per chunk: ns and floor_ns (bench/batches.h),
// time_ratio. Instructions are not compared here (see below); the
// handheld's come from bench/arm_counts.cpp.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "bench/batches.h"
#include "device/sound.h"
#include "device/wiz.h"

// The stream's ring and shared words (device/sound.h).
using namespace wiz_internal;

namespace {

// The largest chunk of each kind: its output fills one slot.
struct Rate {
    int rate, stereo, input_bytes;
    const char *name;
};
const Rate rates[] = {{11025, 0, 2940, "11025/mono"},
                      {11025, 1, 2940, "11025/stereo"},
                      {15000, 0, 3920, "15000/mono"},
                      {15000, 1, 3920, "15000/stereo"},
                      {22050, 0, 5880, "22050/mono"}};

void BM_pcm_queue(benchmark::State &state, const Rate &r)
{
    wiz_pcm_rate = r.rate;
    wiz_pcm_stereo = r.stereo;
    std::vector<uint8_t> in((size_t)r.input_bytes);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (uint8_t)(i * 7 + 3);
    wiz_pcm_queue(in.data(), r.input_bytes);
    size_t out = (size_t)wiz_pcm_chunk_length.load();
    std::vector<uint8_t> copy_from(out, 1);

    Batches queue(std::string("pcm_queue ") + r.name), copy(std::string("memcpy ") + r.name);
    int slot = 0;
    for (auto _ : state) {
        queue.run(32, [&] { wiz_pcm_queue(in.data(), r.input_bytes); });
        copy.run(32, [&] {
            slot = (slot + 1) % WIZ_PCM_SLOTS;
            memcpy(wiz_pcm_ring[slot], copy_from.data(), out);
        });
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * 32 * out));
    // The C library copies these sizes with one string instruction, so an
    // instruction ratio would say nothing here.
    report(state, queue, copy, false);
}

}  // namespace

int main(int argc, char **argv)
{
    for (const Rate &r : rates)
        benchmark::RegisterBenchmark((std::string("pcm_queue/") + r.name).c_str(),
                                     [&r](benchmark::State &state) { BM_pcm_queue(state, r); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
