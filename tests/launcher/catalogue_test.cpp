// The catalogue scan: which names match, which fit, and the order and limits
// of the listing.
#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "tests/launcher/temp_card.h"

namespace {

struct MatchCase {
    const char *directory;
    const char *name;
    bool matches;
};

class NameMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatches, UsesCaseSensitiveSubstrings)
{
    EXPECT_EQ(game_name_matches(GetParam().directory, GetParam().name) != 0, GetParam().matches)
        << GetParam().directory << "/" << GetParam().name;
}

const MatchCase match_cases[] = {
    {"isos", "Game.bin", true},     {"isos", "Game.img", true},       {"isos", "Game.mdf", true},
    {"isos", "Game.iso", true},     {"isos", "Game.BIN", false},      {"isos", "Game.bin.cfg", false},
    {"isos", "Game.cfg.iso", false}, {"isos", "Game.iso.txt", true},  {"isos", "a.binary", true},
    {"isos", "Game.exe", false},    {"isos", ".", false},             {"isos", "..", false},
    {"isos", "bin", false},         {"isos", "Game", false},          {"exec", "Demo.exe", true},
    {"exec", "Demo.exe.cfg", true}, {"exec", "Demo.EXE", false},      {"exec", "Game.iso", false},
    {"exec", ".exe", true},         {"other", "Game.bin", false},
};

INSTANTIATE_TEST_SUITE_P(Names, NameMatches, ::testing::ValuesIn(match_cases));

TEST(NameFits, TheConfigurationPathBoundsTheName)
{
    EXPECT_TRUE(game_name_fits(std::string(246, 'a').c_str()));
    EXPECT_FALSE(game_name_fits(std::string(247, 'a').c_str()));
    EXPECT_FALSE(game_name_fits(std::string(251, 'a').c_str()));
    EXPECT_TRUE(game_name_fits(""));
}

class Scan : public TempCard {
protected:
    void touch(const std::string &path) { write_file(path, ""); }

    // The names of a directory in the order readdir gives them.
    std::vector<std::string> listing(const char *directory)
    {
        std::vector<std::string> names;
        DIR *d = opendir(directory);
        if (d == nullptr)
            return names;
        while (dirent *e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    std::vector<std::string> catalogue()
    {
        return std::vector<std::string>(game_catalogue, game_catalogue + game_count);
    }
};

TEST_F(Scan, ListsIsosThenExecInDirectoryOrder)
{
    for (const char *name : {"zeta.iso", "alpha.bin", "Mid.img", "b.mdf", "skip.txt", "Game.bin.cfg"})
        touch(std::string("isos/") + name);
    for (const char *name : {"a.exe", "Demo.exe.cfg", "not.iso"})
        touch(std::string("exec/") + name);
    std::vector<std::string> expected;
    for (const std::string &name : listing("isos"))
        if (game_name_matches("isos", name.c_str()))
            expected.push_back("isos/" + name);
    for (const std::string &name : listing("exec"))
        if (game_name_matches("exec", name.c_str()))
            expected.push_back("exec/" + name);
    scan_games();
    EXPECT_EQ(catalogue(), expected);
    EXPECT_EQ(game_count, 6);
}

TEST_F(Scan, MissingDirectoriesGiveAnEmptyCatalogue)
{
    std::filesystem::remove(root / "isos");
    std::filesystem::remove(root / "exec");
    scan_games();
    EXPECT_EQ(game_count, 0);
}

TEST_F(Scan, OneMissingDirectoryIsSkipped)
{
    std::filesystem::remove(root / "isos");
    touch("exec/Demo.exe");
    scan_games();
    EXPECT_EQ(catalogue(), std::vector<std::string>{"exec/Demo.exe"});
}

TEST_F(Scan, ADirectoryNamedLikeADiscIsListed)
{
    std::filesystem::create_directory(root / "isos/Folder.iso");
    scan_games();
    EXPECT_EQ(catalogue(), std::vector<std::string>{"isos/Folder.iso"});
}

TEST_F(Scan, StopsListingAfter256Entries)
{
    for (int i = 0; i < 200; i++)
        touch("isos/g" + std::to_string(i) + ".bin");
    for (int i = 0; i < 100; i++)
        touch("exec/e" + std::to_string(i) + ".exe");
    scan_games();
    ASSERT_EQ(game_count, GAME_SLOTS);
    int isos = 0;
    for (const std::string &entry : catalogue())
        isos += entry.compare(0, 5, "isos/") == 0;
    EXPECT_EQ(isos, 200);
    EXPECT_EQ(catalogue()[255].compare(0, 5, "exec/"), 0);
    // A further scan has no room left either.
    scan_games();
    EXPECT_EQ(game_count, GAME_SLOTS);
}

TEST_F(Scan, SkipsNamesWhoseDerivedPathsWouldNotFit)
{
    // 246 characters is the longest name whose "conf/NAME.cfg" fits 256 bytes.
    for (int length = 240; length <= 255; length++)
        touch("isos/" + std::string(length - 4, 'n' + (length % 5)) + ".bin");
    scan_games();
    ASSERT_EQ(game_count, 7);
    for (const std::string &entry : catalogue()) {
        EXPECT_LE(entry.size() - 5, 246u);
        EXPECT_GE(entry.size() - 5, 240u);
    }
}

TEST_F(Scan, KeepsOddBytesExactly)
{
    const std::string names[] = {"caf\xe9\xff\x80.bin", "100% %s %n.iso", "line\nfeed.img", "-dash.mdf"};
    for (const std::string &name : names)
        touch("isos/" + name);
    scan_games();
    std::vector<std::string> listed = catalogue();
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const std::string &name : names)
        expected.push_back("isos/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

}  // namespace
