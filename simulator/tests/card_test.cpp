// The demo card's copy: where it lives, that each run resets it, that a
// copy another run holds is left alone, and that the hold outlives an exec.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulator/card.h"

namespace fs = std::filesystem;

namespace {

// Both variables are passed as arguments, so the cases do not depend on the environment of the
// test process. An empty result means that no usable folder exists.
TEST(CardCacheFolder, TheCacheHomeIfAbsoluteElseTheHomesCache)
{
    struct Case {
        const char *xdg_cache_home;
        const char *home;
        const char *want;
    };
    const Case cases[] = {
        {"/var/cache/u", "/home/u", "/var/cache/u/korvalen-sim"},
        {"/var/cache/u/", "/home/u", "/var/cache/u/korvalen-sim"},
        {nullptr, "/home/u", "/home/u/.cache/korvalen-sim"},
        {"", "/home/u", "/home/u/.cache/korvalen-sim"},
        // A relative cache home counts as none.
        {"cache", "/home/u", "/home/u/.cache/korvalen-sim"},
        {nullptr, "/home/u//", "/home/u/.cache/korvalen-sim"},
        {nullptr, nullptr, ""},
        {nullptr, "home", ""},
        {"cache", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksim::card_cache_folder(c.xdg_cache_home, c.home), c.want)
            << (c.xdg_cache_home ? c.xdg_cache_home : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

// Gives each test its own temporary tree with a small demo card and the name of a cache folder
// that does not exist yet. Locks taken through run or hold are collected in held, so they last
// until end_run or TearDown closes them.
class CardCopyTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/card-test-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        demo = root / "demo";
        folder = (root / "cache" / "korvalen-sim").string();
        fs::create_directories(demo / "isos");
        // conf stays empty, so the comparisons of names also cover the copying of an empty folder.
        fs::create_directories(demo / "conf");
        write(demo / "isos" / "Game.bin", "disc");
        write(demo / "korvalen", "#!/bin/sh\n");
        fs::permissions(demo / "korvalen", fs::perms::owner_all);
    }

    void TearDown() override
    {
        for (int fd : held)
            close(fd);
        fs::remove_all(root);
    }

    // A run on the copy: it holds it until it ends (end_run).
    bool run(ksim::CardCopy &copy, std::string &error)
    {
        bool ok = ksim::take_card_copy(demo.string(), folder, copy, error);
        // The descriptor is kept open whatever the result, since closing it would release the
        // lock.
        if (copy.lock >= 0)
            held.push_back(copy.lock);
        return ok;
    }

    void end_run(ksim::CardCopy &copy)
    {
        // Forgotten before it is closed: TearDown would otherwise close the same number again,
        // which may by then belong to another file.
        held.erase(std::remove(held.begin(), held.end(), copy.lock), held.end());
        close(copy.lock);
    }

    static void write(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }

    static std::string read(const fs::path &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Another run holding the copy: a lock of its own on the lock file.
    void hold(const std::string &card)
    {
        fs::create_directories(folder);
        // flock belongs to the open file description, so a separate open conflicts with the code
        // under test even inside one process.
        int fd = open((card + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }

    // The descriptors of this process open on the file.
    static std::vector<int> descriptors_of(const fs::path &file)
    {
        std::vector<int> found;
        for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code code;
            // The iterator's own descriptor is listed as well, but it links to the folder and does
            // not match. With the error code, an unreadable link gives an empty path instead of
            // throwing.
            if (fs::read_symlink(entry.path(), code) == file)
                found.push_back(std::stoi(entry.path().filename().string()));
        }
        return found;
    }

    // Relative paths of files and folders, sorted because the iteration order is unspecified. Two
    // trees compare equal by names alone, so contents need a check of their own.
    std::vector<std::string> names(const fs::path &dir)
    {
        std::vector<std::string> list;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
            list.push_back(fs::relative(entry.path(), dir).string());
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path root, demo;
    std::string folder;
    std::vector<int> held;
};

TEST_F(CardCopyTest, EachRunResetsTheOneCopy)
{
    ksim::CardCopy copy;
    std::string error;
    ASSERT_TRUE(run(copy, error)) << error;
    EXPECT_EQ(copy.path, folder + "/card");
    EXPECT_TRUE(copy.busy.empty());
    // What the last run left, changed and added, is gone at the next one.
    write(copy.path + "/isos/Game.bin", "changed");
    write(copy.path + "/isos/Left.bin", "");
    fs::create_directories(copy.path + "/save/deep");
    // Without this the first run would still hold card, and the second could not take it again.
    end_run(copy);
    ASSERT_TRUE(run(copy, error)) << error;
    EXPECT_EQ(copy.path, folder + "/card");
    EXPECT_EQ(names(copy.path), names(demo));
    EXPECT_EQ(read(copy.path + "/isos/Game.bin"), "disc");
    // The demo's script is set to owner-only rights in SetUp, so this shows that the copy keeps
    // the mode.
    EXPECT_EQ(fs::status(copy.path + "/korvalen").permissions(), fs::perms::owner_all);
    // One folder and its lock file, however many runs.
    EXPECT_EQ(names(folder), (std::vector<std::string>{"card", "card.lock", "card/conf", "card/isos",
                                                       "card/isos/Game.bin", "card/korvalen"}));
}

TEST_F(CardCopyTest, TheHoldIsKeptAcrossAnExec)
{
    ksim::CardCopy copy;
    std::string error;
    ASSERT_TRUE(run(copy, error)) << error;
    EXPECT_EQ(descriptors_of(copy.path + ".lock"), std::vector<int>{copy.lock});
    // With close-on-exec clear, a program started by exec inherits the descriptor and the lock
    // with it.
    EXPECT_EQ(fcntl(copy.lock, F_GETFD) & FD_CLOEXEC, 0);
    // Held: another description of the file cannot lock it.
    int other = open((copy.path + ".lock").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the attempt fail at once; without it the test would block on the lock it holds
    // itself.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST_F(CardCopyTest, ACopyAnotherRunHoldsIsLeftAlone)
{
    // hold makes only the lock file, so the card folder and a marker file are added by hand to
    // show that the held copy is not reset.
    hold(folder + "/card");
    fs::create_directories(folder + "/card");
    write(folder + "/card/in-use", "");
    ksim::CardCopy copy;
    std::string error;
    ASSERT_TRUE(run(copy, error)) << error;
    EXPECT_EQ(copy.path, folder + "/card-2");
    EXPECT_EQ(copy.busy, std::vector<std::string>{folder + "/card"});
    EXPECT_EQ(names(copy.path), names(demo));
    EXPECT_TRUE(fs::exists(folder + "/card/in-use"));
}

TEST_F(CardCopyTest, WhenEveryCopyIsHeldItSaysWhatToDo)
{
    hold(folder + "/card");
    // The first copy has no number and the others count from 2, hence the separate call for card.
    for (int number = 2; number <= ksim::max_card_copies; number++)
        hold(folder + "/card-" + std::to_string(number));
    ksim::CardCopy copy;
    std::string error;
    EXPECT_FALSE(run(copy, error));
    EXPECT_EQ(error, "every copy of the demo card in " + folder +
                         " (card to card-8) is in use by another run; end one of them, or give a card with "
                         "--card DIR");
    // Only lock files were made above, so a card folder here would mean that a copy was begun
    // without its lock.
    EXPECT_FALSE(fs::exists(folder + "/card"));
}

TEST_F(CardCopyTest, AFolderThatCannotBeMadeIsSaid)
{
    // A plain file stands where the parent of the cache folder should be, so creating the folder
    // has to fail.
    write(root / "cache", "a file");
    ksim::CardCopy copy;
    std::string error;
    EXPECT_FALSE(run(copy, error));
    // rfind from position 0 tests for a prefix; the reason after it is left open, as its wording
    // comes from elsewhere.
    EXPECT_EQ(error.rfind("cannot make the folder " + folder + ": ", 0), 0u) << error;
}

}  // namespace
