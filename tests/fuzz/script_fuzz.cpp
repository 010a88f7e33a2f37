// Button scripts of arbitrary bytes through the script reader, and what it
// accepts through the player. Beyond what the sanitizers catch, it checks
// that a refusal names a line of the script, that every step accepted is one
// a script line can give (known buttons, a wait in range, a shot file that is
// text), and that the player plays every step: each shot once, in order,
// and the script runs out after a bounded number of reads.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/buttons.h"
#include "simulator/script.h"

namespace {

void require(bool condition)
{
    if (!condition)
        abort();
}

uint32_t all_buttons()
{
    uint32_t word = 0;
    for (const ksim::ButtonName &button : ksim::button_names)
        word |= button.bit;
    return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text((const char *)data, size);
    const int lines = (int)std::count(text.begin(), text.end(), '\n') + 1;
    std::istringstream in(text);
    std::vector<ksim::Step> steps;
    std::string error;
    if (!ksim::parse_script(in, steps, error)) {
        // "LINE: what is wrong", with a line the script has.
        size_t colon = error.find(": ");
        require(colon != std::string::npos && colon > 0);
        int line = atoi(error.substr(0, colon).c_str());
        require(line >= 1 && line <= lines);
        require(error.size() > colon + 2);
        return 0;
    }
    int previous_line = 0;
    std::vector<std::string> shots_wanted;
    for (const ksim::Step &step : steps) {
        require(step.line >= previous_line && step.line >= 1 && step.line <= lines);
        previous_line = step.line;
        switch (step.kind) {
        case ksim::Step::press:
            require(step.buttons != 0 && (step.buttons & ~all_buttons()) == 0);
            break;
        case ksim::Step::wait:
            require(step.ticks >= 1 && step.ticks <= (uint32_t)ksim::max_wait_seconds * 1000000u);
            break;
        case ksim::Step::shot:
            require(!step.file.empty() && step.file.find('\0') == std::string::npos);
            require(step.file.front() != ' ' && step.file.back() != ' ' && step.file.back() != '\r');
            shots_wanted.push_back(step.file);
            break;
        }
    }

    // The player on a clock that a wait moves at once; a flip after every
    // read that sees buttons down ends each press.
    std::vector<std::string> shots_taken;
    uint32_t now = 0;
    ksim::ScriptPlayer player(
        steps, [&shots_taken](const ksim::Step &step) { shots_taken.push_back(step.file); },
        [&now](uint32_t remaining) { now += remaining; });
    const size_t bound = 4 * steps.size() + 4;
    size_t reads = 0;
    for (; reads < bound && !player.ran_out(); reads++) {
        std::optional<uint32_t> word = player.on_button_read(now);
        // Nothing only once the last step is done.
        require(word.has_value() || player.ran_out());
        if (!word)
            break;
        require((*word & ~all_buttons()) == 0);
        now += 1000;
        if (*word != 0)
            player.on_flip();
    }
    require(player.ran_out());
    require(!player.on_button_read(now).has_value());
    require(shots_taken == shots_wanted);
    return 0;
}
