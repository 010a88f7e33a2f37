// The button calls. Besides wiz_init before them: a program that links the
// device library without the simulator's front end has nothing that presses
// a button (no button source, no buttons set), so a wait for a press, or a
// long poll, would go on for ever without a word. It is told so, once.
#include "korvalen/wiz.h"
#include "platform/simulated/misuse.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
uint32_t __real_wiz_buttons(int index);
uint32_t __real_wiz_wait_press(int index);
}

using namespace wiz_internal::usage;

namespace {

// A poll this long, in reads and on the clock, is a wait for a press.
const uint64_t long_poll_reads = 1000;
const uint32_t long_poll_ticks = 5000000;

struct Unpressable {
    bool said = false;
    uint64_t reads = 0;
    uint32_t first_read = 0;
};

Unpressable unpressable;

void say_nothing_presses(const char *function)
{
    if (unpressable.said)
        return;
    unpressable.said = true;
    sim::say_to_user(std::string(function) +
                     " waits for a button, but nothing can press one: the program runs without the simulator's "
                     "front end (link korvalen-sim-main to get its window and scripts)");
}

}  // namespace

namespace wiz_internal::usage {
void reset_buttons() { unpressable = Unpressable{}; }
}  // namespace wiz_internal::usage

extern "C" {

uint32_t __wrap_wiz_buttons(int index)
{
    Call call("wiz_buttons", __builtin_return_address(0));
    if (call.checked()) {
        check_running(call, [&] { return "wiz_buttons(" + std::to_string(index) + ")"; });
        if (!unpressable.said && !sim::buttons_driven()) {
            uint32_t now = sim::clock_now();
            if (unpressable.reads++ == 0)
                unpressable.first_read = now;
            if (unpressable.reads >= long_poll_reads && now - unpressable.first_read >= long_poll_ticks)
                say_nothing_presses("wiz_buttons");
        }
    }
    return __real_wiz_buttons(index);
}

uint32_t __wrap_wiz_wait_press(int index)
{
    Call call("wiz_wait_press", __builtin_return_address(0));
    if (call.checked()) {
        check_running(call, [&] { return "wiz_wait_press(" + std::to_string(index) + ")"; });
        if (!sim::buttons_driven())
            say_nothing_presses("wiz_wait_press");
    }
    return __real_wiz_wait_press(index);
}

}  // extern "C"
