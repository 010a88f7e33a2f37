// Start-up and shut-down: wiz_init once, first; nothing after a failed one;
// wiz_deinit last, after wiz_pcm_stop.
#include "korvalen/wiz.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
int __real_wiz_init(int bpp, int rate, int bits, int stereo);
void __real_wiz_deinit(void);
}

namespace wiz_internal::usage {

// The one record of the program's stage, shared with the sound wrappers, which set and clear
// stream_runs in it. As a local static it is built on first use, whatever order the files' own
// statics are initialised in.
Lifecycle &lifecycle()
{
    static Lifecycle state;
    return state;
}

void reset_lifecycle() { lifecycle() = Lifecycle{}; }

// True when the present stage forbids a device call, with rule and why filled in; on false both
// are left untouched. Each why opens with a space so that it can follow the text of the call.
bool breaks_running(const char *&rule, const char *&why)
{
    switch (lifecycle().stage) {
    case Stage::running:
        return false;
    case Stage::before_init:
        // A program of its own set the device layer's state up without
        // wiz_init (the device layer's unit tests do): nothing is missing.
        if (wiz_registers != nullptr || wiz_region_base != nullptr || wiz_layers[1].draw_page != nullptr ||
            wiz_fds[WIZ_FD_DSP] != 0)
            return false;
        rule = "needs wiz_init first";
        why = " comes before wiz_init: it needs what wiz_init sets up";
        return true;
    case Stage::init_failed:
        rule = "follows a failed wiz_init";
        why = " comes after wiz_init returned -1: no other operation may follow";
        return true;
    case Stage::ended:
        rule = "follows wiz_deinit";
        why = " comes after wiz_deinit: no device operation may follow it";
        return true;
    }
    return false;
}

}  // namespace wiz_internal::usage

using namespace wiz_internal::usage;

extern "C" int __wrap_wiz_init(int bpp, int rate, int bits, int stereo)
{
    Call call("wiz_init", __builtin_return_address(0));
    if (!call.checked())
        return __real_wiz_init(bpp, rate, bits, stereo);
    // init_called is kept apart from stage, so a second call is reported even when the first one
    // failed.
    if (lifecycle().init_called)
        call.report("wiz_init a second time", [&] {
            return "wiz_init(" + std::to_string(bpp) + ", " + std::to_string(rate) + ", " + std::to_string(bits) +
                   ", " + std::to_string(stereo) + ") a second time: call it once per process";
        });
    lifecycle().init_called = true;
    int result = __real_wiz_init(bpp, rate, bits, stereo);
    // Any result but 0 counts as a failure, and breaks_running then objects to the calls that
    // follow.
    lifecycle().stage = result == 0 ? Stage::running : Stage::init_failed;
    return result;
}

extern "C" void __wrap_wiz_deinit(void)
{
    Call call("wiz_deinit", __builtin_return_address(0));
    if (call.checked()) {
        // This also catches a second wiz_deinit, as the first one left the stage at ended.
        check_running(call, [] { return std::string("wiz_deinit()"); });
        if (lifecycle().stream_runs)
            call.report("wiz_deinit while a stream runs", [] {
                return std::string("wiz_deinit() while the sound stream runs: call wiz_pcm_stop first");
            });
    }
    __real_wiz_deinit();
    if (call.checked()) {
        // The stage changes only after the real call has returned. Clearing stream_runs as well
        // keeps a repeated wiz_deinit from reporting the same stream again.
        lifecycle().stage = Stage::ended;
        lifecycle().stream_runs = false;
    }
}
