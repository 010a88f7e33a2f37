// pollux_set on a simulated handheld: applies a tuning string to a fresh
// simulated SoC and prints exactly what pollux_set prints. Registers can be
// preset, the update bits made to stick, and every register write traced.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/simulated/sim.h"
#include "tuning/pollux_set.h"

namespace {

const char usage[] =
    "usage: pollux_set [--trace] [--stuck] [--set OFFSET=VALUE]... STRING\n"
    "  Applies the tuning STRING to a fresh simulated SoC.\n"
    "  --trace             print every register write as it happens\n"
    "  --stuck             make the clock and memory update bits never clear\n"
    "  --set OFFSET=VALUE  preset a register first (hex 0x... or decimal)\n";

struct Preset {
    uint32_t offset;
    uint32_t value;
};

struct Options {
    bool trace = false;
    bool stuck = false;
    std::vector<Preset> presets;
    const char *text = nullptr;
};

// A number in hex (0x...) or decimal, all of the text, at most 32 bits.
bool parse_number(const std::string &text, uint32_t *value)
{
    int base = 10;
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= text.size())
        return false;
    uint64_t n = 0;
    for (size_t i = start; i < text.size(); i++) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        n = n * base + digit;
        if (n > 0xFFFFFFFFu)
            return false;
    }
    *value = (uint32_t)n;
    return true;
}

// OFFSET=VALUE for a register of the window, VALUE within its width.
bool parse_preset(const std::string &text, Preset *preset)
{
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    if (!parse_number(text.substr(0, equals), &preset->offset) ||
        !parse_number(text.substr(equals + 1), &preset->value))
        return false;
    int width = sim::register_width(preset->offset);
    if (width == 0)
        return false;
    return width == 32 || preset->value <= 0xFFFF;
}

bool parse_options(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--trace") == 0) {
            options->trace = true;
        } else if (strcmp(arg, "--stuck") == 0) {
            options->stuck = true;
        } else if (strcmp(arg, "--set") == 0) {
            Preset preset;
            if (i + 1 >= argc || !parse_preset(argv[++i], &preset))
                return false;
            options->presets.push_back(preset);
        } else if (strncmp(arg, "--", 2) == 0 || options->text) {
            return false;
        } else {
            options->text = arg;
        }
    }
    return options->text != nullptr;
}

void trace(const sim::Access &access)
{
    if (!access.write)
        return;
    if (access.width == 16)
        printf("write16 0x%x 0x%04x\n", (unsigned)access.offset, (unsigned)access.value);
    else
        printf("write32 0x%x 0x%08x\n", (unsigned)access.offset, (unsigned)access.value);
}

}  // namespace

int main(int argc, char **argv)
{
    // Line by line, so that the trace, the refusals on standard error and the
    // "applied" line keep the order of events when both streams are shown together.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parse_options(argc, argv, &options)) {
        fputs(usage, stderr);
        return 2;
    }
    sim::reset();
    for (const Preset &preset : options.presets)
        sim::preset(preset.offset, preset.value);
    if (options.stuck) {
        sim::set_clock_update_sticks(true);
        sim::set_memory_update_sticks(true);
    }
    // Two stuck polls alone would log two million reads nobody looks at.
    sim::set_access_logging(false);
    if (options.trace)
        sim::set_access_observer(trace);
    int result = pollux_set(sim::map_window(), options.text);
    fflush(stdout);
    return result == 0 ? 0 : 1;
}
