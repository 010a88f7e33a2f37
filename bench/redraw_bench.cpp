// The launcher's redraws on the simulated handheld (every register access
// reaches the SoC model), beside the plain floor of the same frame; and the
// simulated panel's composition of one frame, beside a plain floor that
// looks every pixel of the shown page up in a table of the 256 colours.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <vector>

#include "bench/batches.h"
#include "bench/frames.h"
#include "bench/redraw_cases.h"
#include "device/wiz.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"

namespace {

// The floor of a composed frame: the shown 8-bit page, each pixel through
// the palette into a new RGB image of the panel's size.
sim::Frame compose_floor(const uint8_t *page, const uint32_t *colours)
{
    sim::Frame frame;
    frame.rgb.resize((size_t)frame.width * frame.height);
    for (size_t i = 0; i < frame.rgb.size(); i++)
        frame.rgb[i] = colours[page[i]];
    return frame;
}

void BM_compose(benchmark::State &state)
{
    // The shown page holds the list frame.
    frame_redraw(FRAME_LIST);
    wiz_flip();
    const uint8_t *shown = wiz_layers[1].page_state ? wiz_layers[1].second_page : wiz_layers[1].first_page;
    uint32_t colours[256];
    for (int k = 0; k < 256; k++)
        colours[k] = sim::rgb888_from_565(sim::taken_palette()[k]);
    if (compose_floor(shown, colours).rgb != sim::compose().rgb) {
        state.SkipWithError("the floor does not compose the frame the panel shows");
        return;
    }

    Batches compose("compose"), floor("compose floor");
    for (auto _ : state) {
        compose.run(4, [] { benchmark::DoNotOptimize(sim::compose()); });
        floor.run(4, [shown, &colours] { benchmark::DoNotOptimize(compose_floor(shown, colours)); });
    }
    report(state, compose, floor);
}

}  // namespace

int main(int argc, char **argv)
{
    sim::reset();
    sim::set_access_logging(false);
    if (wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "redraw_bench: wiz_init failed\n");
        return 1;
    }
    frames_set_up();
    if (frames_check() != 0)
        return 1;
    redraw_cases::register_all("simulated");
    benchmark::RegisterBenchmark("compose/simulated", BM_compose);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
