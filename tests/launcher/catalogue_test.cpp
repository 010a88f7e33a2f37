// The catalogue scan: which names match, which fit, the order of the
// listing at any count, and what a catalogue that cannot grow keeps.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"
#include "tests/launcher/temp_card.h"

// launcher_tests is linked with --wrap for mmap64 and mremap: the
// catalogue's memory is mapped and grown through here. A test can make one
// growth fail, or make every growth move the catalogue to a new address.
extern "C" void *__real_mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset);
extern "C" void *__real_mremap(void *address, size_t length, size_t new_length, int flags, ...);

namespace {

struct Growths {
    bool counting = false;        // only while a test looks
    std::vector<int32_t> counts;  // game_count at each anonymous map or remap
    size_t fail_at = SIZE_MAX;    // this one (an index into counts) fails
    bool always_move = false;
};
Growths growths;

bool fails_now()
{
    if (!growths.counting)
        return false;
    growths.counts.push_back(game_count);
    return growths.counts.size() - 1 == growths.fail_at;
}

}  // namespace

extern "C" void *__wrap_mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if ((flags & MAP_ANONYMOUS) && fails_now()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return __real_mmap64(address, length, protection, flags, fd, offset);
}

extern "C" void *__wrap_mremap(void *address, size_t length, size_t new_length, int flags, ...)
{
    if (fails_now()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    if (!growths.always_move || new_length < length)
        return __real_mremap(address, length, new_length, flags);
    // A new mapping and the old one's bytes, then the old one gone: what the
    // kernel does when the mapping cannot grow where it is.
    void *moved = __real_mmap64(nullptr, new_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (moved == MAP_FAILED)
        return MAP_FAILED;
    memcpy(moved, address, length);
    munmap(address, length);
    return moved;
}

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

// The rules as plain substring searches, to hold the scan's own test against.
bool substring_rules(const char *directory, const char *name)
{
    if (strcmp(directory, "isos") == 0)
        return (strstr(name, ".bin") || strstr(name, ".img") || strstr(name, ".mdf") || strstr(name, ".iso")) &&
               !strstr(name, ".cfg");
    return strcmp(directory, "exec") == 0 && strstr(name, ".exe");
}

// Names with one byte of an extension in the other case, once each: "x.biN",
// "x.iso.Cfg", "x.eXe" and so on.
std::vector<std::string> case_variants()
{
    std::vector<std::string> names;
    for (std::string extension : {"bin", "img", "mdf", "iso", "cfg", "exe"})
        for (size_t i = 0; i < extension.size(); i++) {
            std::string changed = extension;
            changed[i] = (char)toupper((unsigned char)changed[i]);
            names.push_back("x." + changed);
            names.push_back("x.iso." + changed);
            names.push_back("x.exe." + changed);
        }
    return names;
}

TEST(NameMatches, AgreesWithSubstringSearchesOnEveryShortName)
{
    // Every name of up to five bytes from the bytes the rules are made of, and
    // longer ones from a fixed stream: dots at the ends, several extensions,
    // ".cfg" before and after a disc's extension.
    const char alphabet[] = ".binmgdfsocexX";
    const int letters = (int)sizeof alphabet - 1;
    auto check = [](const std::string &name) {
        for (const char *directory : {"isos", "exec"})
            ASSERT_EQ(game_name_matches(directory, name.c_str()) != 0, substring_rules(directory, name.c_str()))
                << directory << "/" << name;
    };
    std::vector<std::string> names = {""};
    for (size_t begin = 0, length = 1; length <= 5; length++) {
        size_t end = names.size();
        for (size_t i = begin; i < end; i++)
            for (int c = 0; c < letters; c++)
                names.push_back(names[i] + alphabet[c]);
        begin = end;
    }
    for (const std::string &name : names)
        check(name);
    for (const std::string &name : case_variants())
        check(name);
    uint32_t state = 12345;
    for (int n = 0; n < 100000; n++) {
        std::string name;
        for (int length = 6 + n % 11; length > 0; length--) {
            state = state * 1103515245u + 12345u;
            name += alphabet[(state >> 16) % letters];
        }
        check(name);
    }
}

TEST(NameFits, TheConfigurationPathBoundsTheName)
{
    EXPECT_TRUE(game_name_fits(std::string(246, 'a').c_str()));
    EXPECT_FALSE(game_name_fits(std::string(247, 'a').c_str()));
    EXPECT_FALSE(game_name_fits(std::string(251, 'a').c_str()));
    EXPECT_TRUE(game_name_fits(""));
}

class Scan : public TempCard {
protected:
    void TearDown() override
    {
        growths = Growths();
        TempCard::TearDown();
    }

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

    // What the catalogue must hold: the matches that fit, isos/ first.
    std::vector<std::string> expected()
    {
        std::vector<std::string> entries;
        for (const char *directory : {"isos", "exec"})
            for (const std::string &name : listing(directory))
                if (substring_rules(directory, name.c_str()) && game_name_fits(name.c_str()))
                    entries.push_back(std::string(directory) + "/" + name);
        return entries;
    }

    std::vector<std::string> catalogue()
    {
        std::vector<std::string> entries;
        for (int32_t i = 0; i < game_count; i++)
            entries.push_back(game_entry(i));
        return entries;
    }
};

TEST_F(Scan, ListsIsosThenExecInDirectoryOrder)
{
    for (const char *name : {"zeta.iso", "alpha.bin", "Mid.img", "b.mdf", "skip.txt", "Game.bin.cfg"})
        touch(std::string("isos/") + name);
    for (const char *name : {"a.exe", "Demo.exe.cfg", "not.iso"})
        touch(std::string("exec/") + name);
    std::vector<std::string> in_order;
    for (const std::string &name : listing("isos"))
        if (game_name_matches("isos", name.c_str()))
            in_order.push_back("isos/" + name);
    for (const std::string &name : listing("exec"))
        if (game_name_matches("exec", name.c_str()))
            in_order.push_back("exec/" + name);
    scan_games();
    EXPECT_EQ(catalogue(), in_order);
    EXPECT_EQ(game_count, 6);
}

TEST_F(Scan, AppliesTheRulesAsSubstringSearchesDo)
{
    // Dots at either end, doubled and in a row, extensions cut short by the
    // end of the name, ".cfg" before, after and inside, spaces, other cases.
    const char *const names[] = {
        "x.",          "x.b",        "x.bi",         "x.bin",      "x.binx",     "...bin",    "a..bin",
        "a.bin.",      ".bin",       ".cfg.bin",     "a.bin.cfg",  "a.cfgx.iso", "a.cf.iso",  "a.c.fg.iso",
        "a.b.in",      "a.BIN",      "a.ISO.iso",    "a.img.mdf",  "a.mdf.",     "a.exe",     ".exe",
        "x.exe.cfg",   "x.ex",       "x.exee",       "x.e",        "x.iso.exe",  "Some Game (Disc 1).bin",
        "A - B, C.iso", "a b.c f g.bin", "100%.img", "a.isobin", "a.is.o",
    };
    for (const char *name : names) {
        touch(std::string("isos/") + name);
        touch(std::string("exec/") + name);
    }
    for (const std::string &name : case_variants()) {
        touch("isos/" + name);
        touch("exec/" + name);
    }
    scan_games();
    std::vector<std::string> want = expected();
    EXPECT_EQ(catalogue(), want);
    EXPECT_EQ(want.size(), 22u + 18u + 18u);   // and of the variants, those after "x.iso." and "x.exe."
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

TEST_F(Scan, ListsTheExecGamesAfter256DiscImages)
{
    for (int i = 0; i < 256; i++)
        touch("isos/g" + std::to_string(i) + ".bin");
    touch("isos/notes.txt");
    for (int i = 0; i < 40; i++)
        touch("exec/e" + std::to_string(i) + ".exe");
    scan_games();
    ASSERT_EQ(game_count, 296);
    EXPECT_EQ(catalogue(), expected());
    for (int32_t i = 0; i < game_count; i++)
        EXPECT_EQ(std::string(game_entry(i), 5), i < 256 ? "isos/" : "exec/") << i;
}

TEST_F(Scan, ListsTenThousandNamesAcrossBothFolders)
{
    // 6,000 disc images among 500 files that are not, and 4,000 programs:
    // the catalogue grows several times on the way.
    for (int i = 0; i < 6500; i++)
        touch("isos/Game Title " + std::to_string(i) + (i % 13 == 0 ? ".bin.cfg" : ".bin"));
    for (int i = 0; i < 4000; i++)
        touch("exec/Program " + std::to_string(i) + ".exe");
    std::vector<std::string> want = expected();
    ASSERT_EQ(want.size(), 10000u);
    // As the kernel grows a mapping, and with every growth moving it.
    for (bool always_move : {false, true}) {
        catalogue_reset_for_tests();
        growths.counting = true;
        growths.always_move = always_move;
        scan_games();
        EXPECT_EQ(catalogue(), want) << (always_move ? "every growth moved" : "");
        EXPECT_GE(growths.counts.size(), 3u);
        growths = Growths();
    }
}

TEST_F(Scan, AFailedGrowthKeepsWhatIsListedAndStops)
{
    // Long names, so that the catalogue grows several times before exec/.
    for (int i = 0; i < 1200; i++)
        touch("isos/" + std::to_string(i) + std::string(150, 'd') + ".iso");
    for (int i = 0; i < 600; i++)
        touch("exec/" + std::to_string(i) + std::string(150, 'x') + ".exe");
    std::vector<std::string> want = expected();
    growths.counting = true;
    scan_games();
    ASSERT_EQ(catalogue(), want);
    // The entries listed at each growth: the first maps the catalogue, the
    // others grow it, the last one in exec/.
    std::vector<int32_t> at = growths.counts;
    ASSERT_GE(at.size(), 4u);
    ASSERT_EQ(at[0], 0);
    ASSERT_GT(at.back(), 1200);
    for (size_t k = 0; k < at.size(); k++) {
        catalogue_reset_for_tests();
        growths.counts.clear();
        growths.fail_at = k;
        ::testing::internal::CaptureStderr();
        scan_games();
        std::string said = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> kept(want.begin(), want.begin() + at[k]);
        EXPECT_EQ(catalogue(), kept) << "growth " << k << " failed";
        EXPECT_EQ(said, "korvalen.gpe: only the first " + std::to_string(at[k]) + " games are listed: " +
                            strerror(ENOMEM) + "\n");
        // Nothing was tried after the failure.
        EXPECT_EQ(growths.counts.size(), k + 1);
    }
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

TEST_F(Scan, AddingSkipsWhatWouldNotFit)
{
    EXPECT_EQ(game_catalogue_add("isos", std::string(246, 'a').c_str()), 1);
    EXPECT_EQ(game_catalogue_add("exec", std::string(247, 'a').c_str()), 0);
    EXPECT_EQ(game_catalogue_add("exec", "Demo.exe"), 1);
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"isos/" + std::string(246, 'a'), "exec/Demo.exe"}));
}

TEST_F(Scan, KeepsOddBytesExactly)
{
    const std::string names[] = {"caf\xe9\xff\x80.bin", "100% %s %n.iso", "line\nfeed.img", "-dash.mdf"};
    for (const std::string &name : names)
        touch("isos/" + name);
    scan_games();
    std::vector<std::string> listed = catalogue();
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> want;
    for (const std::string &name : names)
        want.push_back("isos/" + name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
}

}  // namespace
