// The board's profile writer (board/profile.h) on small raw profiles with
// made-up places: what the callgrind file and the summary say, and how a raw
// file that is not the tap's, or an output that cannot be written, is
// refused with nothing left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/profile.h"

namespace fs = std::filesystem;

namespace {

// main at 0x1000 (main.c, line 10 on), calling leaf at 0x2000 (leaf.c, line
// 5) from its fourth instruction; code at 0x3000 has no symbol.
board::Place place_of(uint32_t address)
{
    if (address >= 0x1000 && address < 0x1100)
        return {"main", 0x1000, "main.c", 10 + (int)(address - 0x1000) / 4};
    if (address >= 0x2000 && address < 0x2100)
        return {"leaf", 0x2000, "leaf.c", 5};
    return {"", 0, "", 0};
}

// Frame 0: main runs 4 + 2 instructions and calls leaf once (10 runs of its
// 3 instructions); frame 1: the call made in frame 0 goes on for 6 more,
// and 0x3000 runs 5 instructions once.
const char *const two_frames =
    "korvalen-profile 1\n"
    "frame 0\n"
    "b 0x00001000 4 16 1\n"
    "b 0x00002000 3 12 10\n"
    "b 0x00001010 2 8 1\n"
    "c 0x0000100c 0x00002000 1 30\n"
    "frame 1\n"
    "b 0x00002000 3 12 2\n"
    "b 0x00003000 5 20 1\n"
    "c 0x0000100c 0x00002000 0 6\n";

class ProfileWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-profile-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string raw(const std::string &text)
    {
        std::string path = dir_ + "/raw";
        std::ofstream(path) << text;
        return path;
    }

    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string dir_;
};

TEST_F(ProfileWriter, CallgrindFileHoldsSelfCostsPerLineAndTheCallWithItsInclusiveCost)
{
    std::string out = dir_ + "/profile", error;
    ASSERT_TRUE(board::write_profile(raw(two_frames), "/card/prog.gpe", place_of, out, error)) << error;
    std::string text = read(out);
    const char *const expected[] = {
        "# callgrind format\n",
        "\nevents: Ir\n",
        "\npositions: instr line\n",
        "\nsummary: 47\n",
        "\nob=/card/prog.gpe\n",
        // Functions by name; no symbol: named by its block, no file.
        "fl=(1) ???\nfn=(1) 0x00003000\n0x00003000 0 1\n0x00003004 0 1\n",
        // leaf: 12 runs of its three instructions, all on line 5.
        "fl=(2) leaf.c\nfn=(2) leaf\n0x00002000 5 12\n0x00002004 5 12\n0x00002008 5 12\n",
        // main: one instruction a line, and the call from its fourth with
        // both frames' inclusive instructions.
        "fl=(3) main.c\nfn=(3) main\n0x00001000 10 1\n0x00001004 11 1\n0x00001008 12 1\n0x0000100c 13 1\n"
        "0x00001010 14 1\n0x00001014 15 1\ncfi=(2)\ncfn=(2)\ncalls=1 0x00002000 5\n0x0000100c 13 36\n",
        "\ntotals: 47\n",
    };
    for (const char *part : expected)
        EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

TEST_F(ProfileWriter, SummaryGivesTimesAtTheClockAndTheTopFunctionsOfTheRunAndOfEachFrame)
{
    std::string out = dir_ + "/profile", error;
    ASSERT_TRUE(board::write_profile(raw(two_frames), "/card/prog.gpe", place_of, out, error)) << error;
    std::string text = read(out + ".txt");
    const char *const expected[] = {
        "one instruction a cycle; cache misses, memory waits\nand the MMU are not modelled",
        "The whole run: 47 instructions, 0.1 us, 2 frames\n",
        // Self: leaf 36, main 6, 0x3000 5.
        "by self instructions (instructions, share of the run, time):\n"
        "              36  76.6%      0.1 us  leaf (leaf.c)\n"
        "               6  12.8%      0.0 us  main (main.c)\n"
        "               5  10.6%      0.0 us  0x00003000\n",
        // Inclusive: main holds the call.
        "by inclusive instructions (with the calls they make):\n"
        "              42  89.4%      0.1 us  main (main.c)\n"
        "              36  76.6%      0.1 us  leaf (leaf.c)\n",
        "Frame 0: 36 instructions, 0.1 us; top functions by self instructions:\n"
        "              30  83.3%      0.1 us  leaf (leaf.c)\n"
        "               6  16.7%      0.0 us  main (main.c)\n",
        "Frame 1: 11 instructions, 0.0 us; top functions by self instructions:\n"
        "               6  54.5%      0.0 us  leaf (leaf.c)\n"
        "               5  45.5%      0.0 us  0x00003000\n",
    };
    for (const char *part : expected)
        EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << text;
}

TEST_F(ProfileWriter, TimesAreInstructionsAt533MHz)
{
    // 533,000 instructions: 1 ms; 1,066,000,000: 2 s.
    std::string out = dir_ + "/profile", error;
    ASSERT_TRUE(board::write_profile(
        raw("korvalen-profile 1\nframe 0\nb 0x00001000 1 4 533000\nframe 1\nb 0x00001000 2 8 533000000\n"),
        "prog", place_of, out, error))
        << error;
    std::string text = read(out + ".txt");
    EXPECT_NE(text.find("Frame 0: 533000 instructions, 1.000 ms;"), std::string::npos) << text;
    EXPECT_NE(text.find("Frame 1: 1066000000 instructions, 2.000 s;"), std::string::npos) << text;
}

TEST_F(ProfileWriter, FunctionsOfOneNameAtTwoPlacesStayApart)
{
    // Two static functions named "dummy", at 0x1000 and at 0x2000.
    auto two_dummies = [](uint32_t address) {
        uint32_t start = address & ~0xFFFu;
        return board::Place{"dummy", start, start == 0x1000 ? "a.c" : "b.c", 1};
    };
    std::string out = dir_ + "/profile", error;
    ASSERT_TRUE(board::write_profile(
        raw("korvalen-profile 1\nframe 0\nb 0x00001000 1 4 3\nb 0x00002000 1 4 2\n"), "prog", two_dummies, out,
        error))
        << error;
    std::string text = read(out);
    EXPECT_NE(text.find("fl=(1) a.c\nfn=(1) dummy\n0x00001000 1 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fl=(2) b.c\nfn=(2) dummy [0x00002000]\n0x00002000 1 2\n"), std::string::npos) << text;
}

TEST_F(ProfileWriter, ABlockBelongsToTheFunctionItStartsInWithLinesPerInstruction)
{
    // From main's last two instructions on into code without a symbol.
    std::string out = dir_ + "/profile", error;
    ASSERT_TRUE(board::write_profile(raw("korvalen-profile 1\nframe 0\nb 0x000010f8 4 16 2\n"), "prog", place_of, out,
                                     error))
        << error;
    std::string text = read(out);
    EXPECT_NE(text.find("fl=(1) main.c\nfn=(1) main\n0x000010f8 72 2\n0x000010fc 73 2\nfi=(2) ???\n"
                        "0x00001100 0 2\n0x00001104 0 2\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("fn=(2)"), std::string::npos) << text;
}

struct BadRaw {
    const char *text;
    const char *error;
};

const BadRaw bad_raws[] = {
    {"", "empty, not a profile from the bus tap"},
    {"callgrind format\n", "raw:1: not a profile from the bus tap"},
    {"korvalen-profile 2\nframe 0\n", "raw:1: not a profile from the bus tap"},
    {"korvalen-profile 1\nb 0x00001000 1 4 1\n", "raw:2: a record before the first frame"},
    {"korvalen-profile 1\nframe 1\nframe 1\n", "raw:3: frames out of order"},
    {"korvalen-profile 1\nframe\n", "raw:2: a frame line is"},
    {"korvalen-profile 1\nframe 0\nb 0x00001000 0 0 1\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nb 0x100000000 1 4 1\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nb 0x00001000 1 4 1x\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nb 0x00001000 1 4 -1\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nb 0x00001000 1 4 99999999999999999999\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nb 0x00001000 1 4 1 5\n", "raw:3: a block line is"},
    {"korvalen-profile 1\nframe 0\nc 0x00001000 0x00002000 1\n", "raw:3: a call line is"},
    {"korvalen-profile 1\nframe 0\nj 1 2\n", "raw:3: an unknown record"},
};

TEST_F(ProfileWriter, RefusesARawFileThatIsNotTheTapsAndWritesNothing)
{
    for (const BadRaw &c : bad_raws) {
        std::string out = dir_ + "/profile", error;
        EXPECT_FALSE(board::write_profile(raw(c.text), "prog", place_of, out, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        for (const auto &entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename(), "raw") << c.text;
    }
}

TEST_F(ProfileWriter, SaysWhenTheRawFileOrTheOutputCannotBeHad)
{
    std::string error;
    EXPECT_FALSE(board::write_profile(dir_ + "/none", "prog", place_of, dir_ + "/profile", error));
    EXPECT_NE(error.find("cannot read " + dir_ + "/none"), std::string::npos) << error;

    std::string out = dir_ + "/no-such-folder/profile";
    EXPECT_FALSE(board::write_profile(raw(two_frames), "prog", place_of, out, error));
    EXPECT_NE(error.find("cannot write " + out), std::string::npos) << error;

    // The summary's place taken by a folder: the callgrind file goes too.
    out = dir_ + "/profile";
    fs::create_directory(out + ".txt");
    EXPECT_FALSE(board::write_profile(raw(two_frames), "prog", place_of, out, error));
    EXPECT_NE(error.find("cannot write " + out + ".txt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
    EXPECT_FALSE(fs::exists(out + ".txt.part"));
}

}  // namespace
