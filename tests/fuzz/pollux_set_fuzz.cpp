// pollux_set on arbitrary bytes, on a fresh simulated SoC each time. Beyond
// what the sanitizers catch, it checks that the call keeps its contract: a
// result of 0 or -1, no access outside the defined registers, and no
// register touched when the string was refused.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/simulated/sim.h"
#include "tuning/pollux_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The text ends at the first NUL, as a C string would.
    std::string text(reinterpret_cast<const char *>(data), size);
    sim::reset();
    int result = pollux_set(sim::map_window(), text.c_str());
    if (result != 0 && result != -1)
        abort();
    if (!sim::guest_errors().empty())
        abort();
    if (result == -1 && !sim::access_log().empty())
        abort();
    return 0;
}
