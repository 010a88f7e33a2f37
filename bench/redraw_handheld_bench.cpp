// The launcher's redraws on the handheld backend, on the desktop: the system
// built with WIZ_BACKEND_HANDHELD, whose register accesses are plain volatile
// stores, against plain memory. The register window and the draw page are
// static buffers set here; wiz_init is never called, so nothing maps
// /dev/mem or opens a device.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "bench/frames.h"
#include "bench/redraw_cases.h"
#include "device/wiz.h"

namespace {

alignas(4096) uint8_t register_window[0x20000];
alignas(4096) uint8_t draw_page[WIZ_PAGE_BYTES];

}  // namespace

int main(int argc, char **argv)
{
    wiz_registers = register_window;
    wiz_layers[1].draw_page = draw_page;
    frames_set_up();
    if (frames_check() != 0)
        return 1;
    redraw_cases::register_all("handheld");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
