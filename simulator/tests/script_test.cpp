// The button script: its parser and the press engine that turns steps into
// what the launcher sees at its button reads and flips.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/buttons.h"
#include "simulator/script.h"

using ksim::ScriptPlayer;
using ksim::Step;

namespace {

const uint32_t up = WIZ_BUTTON_UP, down = WIZ_BUTTON_DOWN, l = WIZ_BUTTON_L, r = WIZ_BUTTON_R, a = WIZ_BUTTON_A,
               select_button = WIZ_BUTTON_SELECT;

bool parse(const std::string &text, std::vector<Step> &steps, std::string &error)
{
    std::istringstream in(text);
    return ksim::parse_script(in, steps, error);
}

TEST(ScriptParse, ReadsPressesShotsCommentsAndBlankLines)
{
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(parse("# a tour\n\npress down\n  press l+r  \npress select+a+up\nshot out/list one.png\r\n", steps,
                      error))
        << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].kind, Step::press);
    EXPECT_EQ(steps[0].buttons, down);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].buttons, l | r);
    EXPECT_EQ(steps[2].buttons, select_button | a | up);
    EXPECT_EQ(steps[3].kind, Step::shot);
    EXPECT_EQ(steps[3].file, "out/list one.png");
    EXPECT_EQ(steps[3].line, 6);
}

// The names and bits the simulator's command line documents, written out
// here on purpose: the table pins that contract, whatever the shared names say.
TEST(ScriptParse, EveryButtonNameHasItsBit)
{
    const std::pair<const char *, uint32_t> names[] = {
        {"up", 0x40000}, {"down", 0x80000},  {"left", 0x10000}, {"right", 0x20000}, {"l", 0x80},
        {"r", 0x40},     {"a", 0x100000},    {"b", 0x200000},   {"x", 0x400000},    {"y", 0x800000},
        {"select", 0x200}, {"menu", 0x100}, {"volup", 0x400},  {"voldown", 0x800},
    };
    for (const auto &[name, bit] : names) {
        std::vector<Step> steps;
        std::string error;
        ASSERT_TRUE(parse(std::string("press ") + name + "\n", steps, error)) << name << ": " << error;
        EXPECT_EQ(steps.at(0).buttons, bit) << name;
    }
}

TEST(ScriptParse, WaitsAreSecondsInClockTicks)
{
    const std::pair<const char *, uint32_t> cases[] = {
        {"wait 1\n", 1000000}, {"wait 0.25\n", 250000}, {"wait 2.\n", 2000000},
        {"wait .5\n", 500000}, {"wait 600\n", 600000000}, {"wait 0.0000001\n", 1},
    };
    for (const auto &[text, ticks] : cases) {
        std::vector<Step> steps;
        std::string error;
        ASSERT_TRUE(parse(text, steps, error)) << text << ": " << error;
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].kind, Step::wait) << text;
        EXPECT_EQ(steps[0].ticks, ticks) << text;
    }
}

TEST(ScriptParse, BadLinesNameTheirLineNumber)
{
    const std::pair<const char *, const char *> cases[] = {
        {"press down\n\npress dwn\n", "3: unknown button \"dwn\""},
        {"press a+\n", "1: empty button name"},
        {"press\n", "1: press needs one argument"},
        {"press a b\n", "1: press needs one argument"},
        {"press A\n", "1: unknown button \"A\""},
        {"# ok\nshot\n", "2: shot needs a file name"},
        {"jump\n", "1: unknown command \"jump\""},
        {"wait\n", "1: wait needs a number of seconds"},
        {"wait 0\n", "1: wait needs a number of seconds"},
        {"wait -1\n", "1: wait needs a number of seconds"},
        {"wait 1e3\n", "1: wait needs a number of seconds"},
        {"wait 1e1\n", "1: wait needs a number of seconds"},   // in range, but not plain digits
        {"wait +1\n", "1: wait needs a number of seconds"},
        {"wait 0x1\n", "1: wait needs a number of seconds"},
        {"wait inf\n", "1: wait needs a number of seconds"},
        {"wait 1s\n", "1: wait needs a number of seconds"},
        {"wait 1 2\n", "1: wait needs a number of seconds"},
        {"wait 600.5\n", "1: wait needs a number of seconds"},
    };
    for (const auto &[text, expected] : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(parse(text, steps, error)) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << " gave: " << error;
    }
}

// A NUL byte is named as what it is: a name cut at it would read as if a
// valid name were refused.
TEST(ScriptParse, ANulByteIsNamedWithItsLineAndColumn)
{
    using namespace std::string_literals;
    const std::pair<std::string, const char *> cases[] = {
        {"press up\npress do\0wn\n"s, "2: a NUL byte at column 9 (the file must be text)"},
        {"\0\n"s, "1: a NUL byte at column 1 (the file must be text)"},
        {"# a comment with \0 in it\n"s, "1: a NUL byte at column 18 (the file must be text)"},
        {"shot a\0.png"s, "1: a NUL byte at column 7 (the file must be text)"},
    };
    for (const auto &[text, expected] : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(parse(text, steps, error)) << text;
        EXPECT_EQ(error, expected);
    }
}

// A player whose shots are recorded by file name.
struct Played {
    std::vector<std::string> shots;
    std::unique_ptr<ScriptPlayer> player;

    std::vector<uint32_t> idles;  // what each idle call had still to wait

    explicit Played(const std::string &text)
    {
        std::vector<Step> steps;
        std::string error;
        std::istringstream in(text);
        EXPECT_TRUE(ksim::parse_script(in, steps, error)) << error;
        player = std::make_unique<ScriptPlayer>(
            steps, [this](const Step &step) { shots.push_back(step.file); },
            [this](uint32_t remaining) { idles.push_back(remaining); });
    }
    uint32_t read() { return player->on_button_read(0).value_or(0xDEAD); }
};

TEST(ScriptPlayer, APressGoesDownAfterAReleasedReadAndUpAtTheNextFlip)
{
    Played played("press down\npress a\n");
    played.player->on_flip();                 // splash flips before any read end nothing
    EXPECT_EQ(played.read(), 0u);             // the launcher sees all released
    EXPECT_EQ(played.read(), down);           // then the press
    EXPECT_EQ(played.read(), down);           // held until the launcher flips
    played.player->on_flip();
    EXPECT_EQ(played.read(), 0u);             // the next step starts released
    EXPECT_EQ(played.read(), a);
    played.player->on_flip();
    EXPECT_TRUE(played.player->ran_out());
    EXPECT_FALSE(played.player->on_button_read(0).has_value());
}

TEST(ScriptPlayer, FlipsWhileNoButtonIsDownDoNotEndTheStep)
{
    Played played("press r\n");
    EXPECT_EQ(played.read(), 0u);
    played.player->on_flip();                 // a redraw before the press went down
    EXPECT_EQ(played.read(), r);
    played.player->on_flip();
    EXPECT_FALSE(played.player->on_button_read(0).has_value());
}

TEST(ScriptPlayer, ShotsRunAtTheFirstReadAndWhenThePressBeforeThemEnds)
{
    Played played("shot first.png\npress down\nshot second.png\nshot third.png\npress up\n");
    EXPECT_TRUE(played.shots.empty());
    played.player->on_flip();
    EXPECT_TRUE(played.shots.empty());        // not during the splash flips
    EXPECT_EQ(played.read(), 0u);
    EXPECT_EQ(played.shots, std::vector<std::string>({"first.png"}));
    EXPECT_EQ(played.read(), down);
    EXPECT_EQ(played.shots.size(), 1u);
    played.player->on_flip();
    EXPECT_EQ(played.shots, std::vector<std::string>({"first.png", "second.png", "third.png"}));
    EXPECT_EQ(played.read(), 0u);
    EXPECT_EQ(played.read(), up);
}

TEST(ScriptPlayer, AScriptOfShotsOnlyRunsOutAtTheFirstRead)
{
    Played played("shot empty.png\n");
    EXPECT_FALSE(played.player->on_button_read(0).has_value());
    EXPECT_EQ(played.shots, std::vector<std::string>({"empty.png"}));
}

TEST(ScriptPlayer, AnEmptyScriptHasRunOutFromTheStart)
{
    Played played("# nothing\n");
    EXPECT_FALSE(played.player->on_button_read(0).has_value());
}

TEST(ScriptPlayer, AWaitShowsAllReleasedUntilItsTimeHasPassed)
{
    Played played("press down\nwait 0.5\nshot after.png\npress a\n");
    auto read_at = [&](uint32_t now) { return played.player->on_button_read(now).value_or(0xDEAD); };
    EXPECT_EQ(read_at(1000), 0u);
    EXPECT_EQ(read_at(1000), down);
    played.player->on_flip();
    // The wait starts at the first read that reaches it.
    EXPECT_EQ(read_at(7000), 0u);
    EXPECT_EQ(read_at(400000), 0u);
    EXPECT_EQ(read_at(506999), 0u);
    EXPECT_EQ(played.idles, std::vector<uint32_t>({500000, 107000, 1}));
    EXPECT_TRUE(played.shots.empty());
    // At its end the shot runs, and the press after it still begins with a
    // read that sees all released.
    EXPECT_EQ(read_at(507000), 0u);
    EXPECT_EQ(played.shots, std::vector<std::string>({"after.png"}));
    EXPECT_EQ(played.idles.size(), 3u);
    EXPECT_EQ(read_at(507000), a);
    played.player->on_flip();
    EXPECT_FALSE(played.player->on_button_read(507000).has_value());
}

TEST(ScriptPlayer, AWaitSpansAWrapOfTheClock)
{
    Played played("wait 1\n");
    EXPECT_EQ(played.player->on_button_read(0xFFFF0000u).value_or(0xDEAD), 0u);
    EXPECT_EQ(played.player->on_button_read(0x000E0000u).value_or(0xDEAD), 0u);  // 0xF0000 ticks later
    EXPECT_FALSE(played.player->on_button_read(0x00100000u).has_value());       // 0x110000 ticks later
}

TEST(ScriptPlayer, FlipsDoNotEndAWait)
{
    Played played("wait 1\npress up\n");
    EXPECT_EQ(played.read(), 0u);
    played.player->on_flip();
    played.player->on_flip();
    EXPECT_EQ(played.player->on_button_read(999999).value_or(0xDEAD), 0u);
    EXPECT_EQ(played.player->on_button_read(1000000).value_or(0xDEAD), 0u);
    EXPECT_EQ(played.player->on_button_read(1000000).value_or(0xDEAD), up);
}

// The word a read will see is known before the read (the board must set the
// GPIO levels first): next_word says what on_button_read then returns, at
// every step of a run of reads and flips, through shots and waits, and it
// neither runs a shot nor calls the idle hook itself.
TEST(ScriptPlayer, NextWordTellsWhatTheNextReadSees)
{
    const char *script = "shot first.png\npress down\nshot a.png\nwait 0.001\nshot b.png\npress l+r\n"
                         "wait 0.002\npress a\nshot last.png\n";
    // 'r' is a button read (the clock then moves 700 ticks), 'f' a flip.
    const char *runs[] = {
        "rrrfrrrfrrrrrfrr",     // one read released, presses held over several reads
        "rfrfrfrfrfrfrfrr",     // a flip between every read
        "ffrrrrfffrrrrrfrrrf",  // flips before the first read, repeated flips
        "rrrrrrrrrr",           // no flip: the first press stays held
        "rrfrrrfrrrrfrrfrrr",   // past the end: the script runs out
    };
    for (const char *events : runs) {
        SCOPED_TRACE(events);
        Played played(script);
        uint32_t now = 0;
        for (const char *e = events; *e != '\0'; e++) {
            if (*e == 'f') {
                played.player->on_flip();
                continue;
            }
            size_t shots = played.shots.size(), idles = played.idles.size();
            std::optional<uint32_t> ahead = played.player->next_word(now);
            EXPECT_EQ(played.shots.size(), shots);
            EXPECT_EQ(played.idles.size(), idles);
            EXPECT_EQ(played.player->on_button_read(now), ahead);
            now += 700;
        }
    }
}

}  // namespace
