// One composition of the panel's picture (sim::compose) on the game list
// screen as the launcher shows it: 8-bit layer 1 over the hidden layer 0.
// The counter "instructions" is the count of instructions retired per
// composition, read from the processor's counter (perf_event_open), which
// carries over between machines better than time; it is 0 where the kernel
// does not let the counter be read.
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"

namespace {

// The instructions this thread retires in user space, or -1 without a counter.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    long long read_count() const
    {
        long long count = 0;
        if (fd_ < 0 || read(fd_, &count, sizeof count) != (ssize_t)sizeof count)
            return -1;
        return count;
    }

private:
    int fd_;
};

void start_launcher()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    sim::reset();
    sim::set_access_logging(false);
    if (wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "compose_bench: wiz_init failed\n");
        return;
    }
    game_count = 0;
    for (int i = 0; i < 30; i++)
        snprintf(game_catalogue[game_count++], GAME_SLOT_BYTES, "isos/Some Game Title %02d.bin", i);
    selection = 15;
    option_record = option_defaults;
    list_screen_draw();
    wiz_flip();
}

void BM_ComposeListScreen(benchmark::State &state)
{
    start_launcher();
    InstructionCounter counter;
    long long first = counter.read_count();
    for (auto _ : state) {
        sim::Frame frame = sim::compose();
        benchmark::DoNotOptimize(frame.rgb.data());
    }
    long long last = counter.read_count();
    long long iterations = state.iterations() > 0 ? (long long)state.iterations() : 1;
    state.counters["instructions"] = first >= 0 && last >= 0 ? (double)(last - first) / (double)iterations : 0;
}

BENCHMARK(BM_ComposeListScreen);

}  // namespace

BENCHMARK_MAIN();
