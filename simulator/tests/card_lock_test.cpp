// The lock file beside a demo card's copy: made as any file the user makes
// (the mode with the user's mask), and a lock file that cannot be opened
// said with its reason, leaving the card alone.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/card.h"

namespace fs = std::filesystem;

namespace {

class CardLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-card-lock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        demo = root / "demo";
        folder = (root / "cache").string();
        fs::create_directories(demo / "isos");
        std::ofstream(demo / "isos" / "Game.bin") << "disc";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root, demo;
    std::string folder;
};

TEST_F(CardLock, TheLockFileIsMadeWithTheUsersMask)
{
    mode_t previous = umask(022);
    ksim::CardCopy copy;
    std::string error;
    bool taken = ksim::take_card_copy(demo.string(), folder, copy, error);
    umask(previous);
    ASSERT_TRUE(taken) << error;
    struct stat info;
    ASSERT_EQ(stat((folder + "/card.lock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    close(copy.lock);
}

TEST_F(CardLock, ALockFileThatCannotBeOpenedIsSaidAndTheCardLeftAlone)
{
    fs::create_directories(folder + "/card.lock");
    fs::create_directories(folder + "/card");
    std::ofstream(folder + "/card/kept") << "kept";
    ksim::CardCopy copy;
    std::string error;
    EXPECT_FALSE(ksim::take_card_copy(demo.string(), folder, copy, error));
    EXPECT_EQ(error, "cannot open the lock file " + folder + "/card.lock: Is a directory");
    EXPECT_TRUE(fs::exists(folder + "/card/kept"));
    EXPECT_EQ(copy.lock, -1);
}

// A run that finds every copy held has no descriptor to keep.
TEST_F(CardLock, WhenEveryCopyIsHeldNoLockIsKept)
{
    std::vector<int> held;
    for (int number = 1; number <= ksim::max_card_copies; number++) {
        std::string name = folder + (number == 1 ? "/card" : "/card-" + std::to_string(number)) + ".lock";
        fs::create_directories(folder);
        int fd = open(name.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }
    ksim::CardCopy copy;
    std::string error;
    EXPECT_FALSE(ksim::take_card_copy(demo.string(), folder, copy, error));
    EXPECT_EQ(copy.lock, -1);
    EXPECT_EQ(copy.busy.size(), (size_t)ksim::max_card_copies);
    EXPECT_EQ(copy.path, "");
    for (int fd : held)
        close(fd);
}

}  // namespace
