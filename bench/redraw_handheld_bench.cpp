// The launcher's redraws on the handheld backend, on the desktop: the system
// built with WIZ_BACKEND_HANDHELD, whose register accesses are plain volatile
// stores, against plain memory. The register window and the draw page are
// static buffers set here; wiz_init is never called, so nothing maps
// /dev/mem or opens a device. Beside them, a peer: the same frames drawn
// with SDL2's software surfaces (bench/sdl_peer.h).
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "bench/frames.h"
#include "bench/redraw_cases.h"
#include "bench/sdl_peer.h"
#include "device/wiz.h"

namespace {

alignas(4096) uint8_t register_window[0x20000];
alignas(4096) uint8_t draw_page[WIZ_PAGE_BYTES];

// The peer beside the same floor as the launcher's redraw.
void BM_sdl_peer(benchmark::State &state, const std::string &name, bench_frame frame)
{
    const int passes = 8;
    Batches peer(name + " redraw"), floor(name + " floor");
    sdl_peer_draw(frame);
    frame_floor(frame);
    for (auto _ : state) {
        peer.run(passes, [frame] { sdl_peer_draw(frame); });
        floor.run(passes, [frame] { frame_floor(frame); });
    }
    report(state, peer, floor);
}

}  // namespace

int main(int argc, char **argv)
{
    wiz_registers = register_window;
    wiz_layers[1].draw_page = draw_page;
    frames_set_up();
    if (frames_check() != 0)
        return 1;
    redraw_cases::register_all("handheld");
    if (!sdl_peer_set_up() || sdl_peer_check() != 0)
        return 1;
    for (int f = 0; f < FRAME_COUNT; f++) {
        bench_frame frame = (bench_frame)f;
        std::string name = std::string("peer/") + (frame == FRAME_LIST ? "list" : "options") + "/sdl2";
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, frame](benchmark::State &state) { BM_sdl_peer(state, name, frame); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
