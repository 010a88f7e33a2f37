// The simulator's command line: what it accepts and how it refuses the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/options.h"

using ksim::Options;

namespace {

// Takes the words by value: the pointers in argv point into this copy, which lives until
// parse_options returns.
bool parse(std::vector<std::string> args, Options &options, std::string &error)
{
    // The program's name takes argv[0], as in main. It goes in before any pointer is taken,
    // because inserting moves the strings and would leave earlier pointers stale.
    args.insert(args.begin(), "korvalen-sim");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // argv ends with a null pointer that argc does not count: for {"--card", "c"} argc is 3 and
    // argv[3] is null.
    argv.push_back(nullptr);
    return ksim::parse_options((int)args.size(), argv.data(), options, error);
}

TEST(Options, ReadsEveryOptionInBothForms)
{
    Options options;
    std::string error;
    // Options with a value appear either as two words (--card c) or joined by an equals sign
    // (--system=s); the plain flags stand between them, so a value taken wrongly would swallow a
    // neighbour.
    ASSERT_TRUE(parse({"--card", "c", "--system=s", "--headless", "--script", "x.script", "--shots=out", "--fast",
                       "--scale", "3", "--wav", "w.wav", "--record=r.gif", "--power-on", "p.txt", "--bus-log=b.log"},
                      options, error))
        << error;
    EXPECT_EQ(options.card, "c");
    EXPECT_EQ(options.system, "s");
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.script, "x.script");
    EXPECT_EQ(options.shots, "out");
    EXPECT_TRUE(options.fast);
    EXPECT_EQ(options.scale, 3);
    EXPECT_EQ(options.wav, "w.wav");
    EXPECT_EQ(options.record, "r.gif");
    EXPECT_EQ(options.power_on, "p.txt");
    EXPECT_EQ(options.bus_log, "b.log");
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);
}

TEST(Options, TheScaleFitsTheScreenUnlessGiven)
{
    Options options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error)) << error;
    // 0 means that no scale was given. It cannot be mistaken for a typed value, since --scale 0 is
    // refused.
    EXPECT_EQ(options.scale, 0);
}

TEST(Options, HelpAndVersionNeedNothingElse)
{
    for (const char *flag : {"--help", "-h", "--version"}) {
        Options options;
        std::string error;
        // --headless alone would need --script; asking for help or the version does not.
        ASSERT_TRUE(parse({"--headless", flag}, options, error)) << flag << ": " << error;
        EXPECT_EQ(options.help || options.version, true) << flag;
        // Tells the two requests apart: with --help or -h version must stay false, so the check
        // above can only pass through help.
        EXPECT_EQ(options.version, std::string(flag) == "--version") << flag;
    }
}

TEST(Options, WhatFollowsTheDoubleDashIsTheProgramsOwn)
{
    // Only the first double dash is a separator; a second one is handed on like any other word. A
    // double dash with nothing after it gives the same empty list as none at all.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"--fast", "--", "--card", "x", "-", "--"}, {"--card", "x", "-", "--"}},
        {{"--fast", "--"}, {}},
        {{"--fast"}, {}},
    };
    for (const auto &[args, expected] : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(parse(args, options, error)) << error;
        EXPECT_EQ(options.arguments, expected) << args.size();
        EXPECT_TRUE(options.fast);
        // In the first row --card x comes after the double dash, so it must not set the card.
        EXPECT_EQ(options.card, "");
    }
}

TEST(Options, RefusalsSayWhatIsWrong)
{
    // The messages are compared whole. For the scale, 0 and 17 lie just outside the range, and 2x
    // shows that a leading digit is not enough. In the row with --headless, the --script after the
    // double dash belongs to the program, so it does not meet the need for a script.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"card"}, "unexpected argument \"card\""},
        {{"--card", "c", "extra"}, "unexpected argument \"extra\""},
        {{"--cards", "c"}, "unknown option \"--cards\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"--card"}, "--card needs a value"},
        {{"--record="}, "--record needs a value"},
        {{"--fast=1"}, "--fast takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--scale", "0"}, "--scale needs a whole number from 1 to 16"},
        {{"--scale", "17"}, "--scale needs a whole number from 1 to 16"},
        {{"--scale", "2x"}, "--scale needs a whole number from 1 to 16"},
        {{"--headless"}, "--headless needs --script"},
        {{"--headless", "--", "--script", "s"}, "--headless needs --script"},
        {{"x", "--", "y"}, "unexpected argument \"x\""},
    };
    for (const auto &[args, expected] : cases) {
        Options options;
        std::string error;
        // parse works on a copy, so args[0] is still the row's first word and not the program's
        // name; it needs every row to have at least one word.
        EXPECT_FALSE(parse(args, options, error)) << args[0];
        EXPECT_EQ(error, expected) << args[0];
    }
}

}  // namespace
