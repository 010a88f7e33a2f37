// The board's script player against the simulator's: driven through the same
// button reads and flips, both give the launcher the same words and take the
// same shots at the same moments; and the board's knows each word before the
// read that sees it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "simulator/script.h"
#include "tests/board/board_script.h"

namespace {

std::vector<ksim::Step> parse(const std::string &text)
{
    std::istringstream in(text);
    std::vector<ksim::Step> steps;
    std::string error;
    EXPECT_TRUE(ksim::parse_script(in, steps, error)) << error;
    return steps;
}

// One event the launcher causes: a button read ('r') or a flip ('f').
void drive(const std::string &script, const std::string &events)
{
    std::vector<std::string> sim_shots, board_shots;
    ksim::ScriptPlayer sim(parse(script), [&](const ksim::Step &s) { sim_shots.push_back(s.file); });
    board::ScriptPlayer ours(parse(script), [&](const ksim::Step &s) { board_shots.push_back(s.file); });
    for (size_t i = 0; i < events.size(); i++) {
        SCOPED_TRACE("event " + std::to_string(i) + " of " + events);
        if (events[i] == 'f') {
            sim.on_flip();
            ours.on_flip();
        } else {
            std::optional<uint32_t> ahead = ours.next_word();
            std::optional<uint32_t> want = sim.on_button_read();
            EXPECT_EQ(ahead, want);
            EXPECT_EQ(ours.on_button_read(), want);
        }
        EXPECT_EQ(board_shots, sim_shots);
    }
}

TEST(BoardScript, SeesWhatTheSimulatorGivesBeforeEachRead)
{
    const char *script = "shot first.png\npress down\nshot a.png\nshot b.png\npress l+r\npress a\nshot last.png\n";
    const char *runs[] = {
        "rrrfrrrfrrfrr",       // one read released, presses held over several reads
        "rfrfrfrfrfrr",        // a flip between every read
        "ffrrrrfffrrrfrrrrf",  // flips before the first read, repeated flips
        "rrrrrrrrrr",          // no flip: the first press stays held
        "rrfrrfrrfrrfrrr",     // past the end: the script runs out
    };
    for (const char *events : runs)
        drive(script, events);
}

TEST(BoardScript, ShotsOnlyOrNothing)
{
    drive("shot only.png\n", "rrfr");
    drive("", "rfr");
    drive("# nothing\n\n", "frr");
}

}  // namespace
