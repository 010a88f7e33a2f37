// pollux_set: every item of the string must be one it handles, with a value
// the hardware takes. The string is read with the tuning code's own key
// table and parsers (into values of the layer's own, not the tuning
// values); the bounds are the appliers' (tuning/tune_appliers.cpp).
#include <string.h>

#include "korvalen/pollux_set.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
int __real_pollux_set(volatile void *window, const char *text);
}

using namespace wiz_internal::usage;

namespace {

struct Bounds {
    int64_t min, max;
};

// What each value may be as the parser gives it (the RAM timings' CAS as
// its code; tRC and tRAS are written less 2).
const Bounds lcd_bounds = {0, 65535};
const Bounds ram_bounds[TUNE_RAM_VALUES] = {{1, 3}, {2, 17}, {2, 17}, {0, 15}, {0, 15}, {0, 15}, {0, 15}};
const char *const ram_names[TUNE_RAM_VALUES] = {"CAS", "tRC", "tRAS", "tWR", "tMRD", "tRP", "tRCD"};
const Bounds divider_bounds = {1, 64};
// The clock unit's multiplier, 9 * MHz / 27, takes 0 to 1023.
const Bounds cpu_bounds = {0, 3071};

std::string range(const Bounds &bounds) { return std::to_string(bounds.min) + " to " + std::to_string(bounds.max); }

// Why a value read for key is refused by its applier, or "".
std::string refusal(const char *key, const int32_t *values)
{
    if (strcmp(key, "lcd_timings") == 0) {
        for (int i = 0; i < TUNE_LCD_VALUES; i++)
            if (values[i] < lcd_bounds.min || values[i] > lcd_bounds.max)
                return "value " + std::to_string(i + 1) + " is " + std::to_string(values[i]) + ", not " +
                       range(lcd_bounds);
        return "";
    }
    if (strcmp(key, "ram_timings") == 0) {
        for (int i = 0; i < TUNE_RAM_VALUES; i++)
            if (values[i] < ram_bounds[i].min || values[i] > ram_bounds[i].max)
                return i == 0 ? std::string("CAS is not 2, 2.5 or 3")
                              : std::string(ram_names[i]) + " is " + std::to_string(values[i]) + ", not " +
                                    range(ram_bounds[i]);
        return "";
    }
    if (strcmp(key, "cpuclk") == 0) {
        int64_t multiplier = (int64_t)9 * values[0] / 27;
        if (multiplier < 0 || multiplier > 1023)
            return std::to_string(values[0]) + " MHz is not " + range(cpu_bounds);
        return "";
    }
    if (values[0] < divider_bounds.min || values[0] > divider_bounds.max)
        return "the divider is " + std::to_string(values[0]) + ", not " + range(divider_bounds);
    return "";
}

int find_key(const char *text)
{
    for (int i = 0; i < TUNE_KEY_COUNT; i++) {
        size_t length = strlen(tune_keys[i].key);
        if (strncmp(text, tune_keys[i].key, length) == 0 && text[length] == '=')
            return i;
    }
    return -1;
}

void check_items(const Call &call, const char *text)
{
    auto shown = [&] { return "pollux_set(window, " + quoted(text) + ")"; };
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == ';')
            p++;
        if (*p == '\0')
            return;
        int i = find_key(p);
        if (i < 0) {
            std::string item(p, strcspn(p, ";"));
            call.report("item pollux_set does not handle", [&] {
                return shown() + " has an item pollux_set does not handle: " + quoted(item.c_str());
            });
            p += item.size();
            continue;
        }
        const char *value = p + strlen(tune_keys[i].key) + 1;
        int32_t values[TUNE_LCD_VALUES > TUNE_RAM_VALUES ? TUNE_LCD_VALUES : TUNE_RAM_VALUES] = {};
        int used = tune_keys[i].parse(value, values);
        if (used < 0) {
            call.report("item pollux_set does not handle", [&] {
                return shown() + ": the value of " + tune_keys[i].key + " is not <" + tune_keys[i].format +
                       ">, so nothing is set";
            });
            return;
        }
        std::string why = refusal(tune_keys[i].key, values);
        if (!why.empty())
            call.report("value the hardware does not take", [&] {
                return shown() + " sets " + tune_keys[i].key + " to a value the hardware does not take (" + why + ")";
            });
        p = value + used;
    }
}

}  // namespace

extern "C" int __wrap_pollux_set(volatile void *window, const char *text)
{
    Call call("pollux_set", __builtin_return_address(0));
    if (call.checked() && text != nullptr)
        check_items(call, text);
    return __real_pollux_set(window, text);
}
