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
    };
    for (const auto &[text, expected] : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(parse(text, steps, error)) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << " gave: " << error;
    }
}

// A player whose shots are recorded by file name.
struct Played {
    std::vector<std::string> shots;
    std::unique_ptr<ScriptPlayer> player;

    explicit Played(const std::string &text)
    {
        std::vector<Step> steps;
        std::string error;
        std::istringstream in(text);
        EXPECT_TRUE(ksim::parse_script(in, steps, error)) << error;
        player = std::make_unique<ScriptPlayer>(steps, [this](const Step &step) { shots.push_back(step.file); });
    }
    uint32_t read() { return player->on_button_read().value_or(0xDEAD); }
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
    EXPECT_FALSE(played.player->on_button_read().has_value());
}

TEST(ScriptPlayer, FlipsWhileNoButtonIsDownDoNotEndTheStep)
{
    Played played("press r\n");
    EXPECT_EQ(played.read(), 0u);
    played.player->on_flip();                 // a redraw before the press went down
    EXPECT_EQ(played.read(), r);
    played.player->on_flip();
    EXPECT_FALSE(played.player->on_button_read().has_value());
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
    EXPECT_FALSE(played.player->on_button_read().has_value());
    EXPECT_EQ(played.shots, std::vector<std::string>({"empty.png"}));
}

TEST(ScriptPlayer, AnEmptyScriptHasRunOutFromTheStart)
{
    Played played("# nothing\n");
    EXPECT_FALSE(played.player->on_button_read().has_value());
}

}  // namespace
