// Which file calls the bus log counts as the card's once the program has
// changed its folder: the handheld's absolute folders are taken under the
// system folder, and from then on the card is the folder the program is in
// (paths relative to it or under it); a folder whose name merely begins
// with the card's is not the card.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/simulated/sim.h"
#include "platform/sys.h"
#include "tests/launcher/temp_card.h"

namespace {

class CardPaths : public TempCard {
protected:
    void SetUp() override
    {
        TempCard::SetUp();
        card = std::filesystem::canonical(root).string();
        log = card + "-bus.log";
        system = card + "-system";
        sibling = card + "-sibling";
        for (const std::string &folder : {system + "/usr/gp2x", sibling, card + "/save/slot"})
            std::filesystem::create_directories(folder);
        std::ofstream(sibling + "/file") << "x";
        std::ofstream(system + "/usr/gp2x/menu.cfg") << "x";
        std::string error;
        ASSERT_TRUE(sim::start_bus_log(log, error)) << error;
    }
    void TearDown() override
    {
        sim::reset();
        for (const std::string &path : {log, system, sibling})
            std::filesystem::remove_all(path);
        TempCard::TearDown();
    }

    std::vector<std::string> lines()
    {
        sim::finish_bus_log();
        std::ifstream in(log);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("final ", 0) != 0)
                all.push_back(line);
        return all;
    }

    // Opens and closes path; whether the open worked.
    static bool touch(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    std::string card, log, system, sibling;
};

TEST_F(CardPaths, OnlyTheCardsPathsAreLoggedBeforeAndAfterTheProgramChangesFolder)
{
    // In the card: relative paths, the card itself and what is under it.
    ASSERT_TRUE(touch("isos"));
    ASSERT_TRUE(touch(card));
    ASSERT_TRUE(touch(card + "/conf"));
    ASSERT_TRUE(touch(sibling + "/file"));   // not the card's
    // Into a folder of the card by a plain chdir: that folder is the card now.
    ASSERT_EQ(chdir("save"), 0);
    ASSERT_TRUE(touch("slot"));
    ASSERT_TRUE(touch(card + "/save/slot"));
    ASSERT_TRUE(touch(card + "/isos"));   // above the folder the program is in
    // The handheld's own folder, under the system folder.
    sim::set_system_root(system);
    ASSERT_EQ(sys_chdir("/usr/gp2x"), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), system + "/usr/gp2x");
    ASSERT_TRUE(touch("menu.cfg"));
    ASSERT_TRUE(touch(card + "/conf"));
    // A folder that is not there: refused, and the folder stays.
    errno = 0;
    EXPECT_EQ(sys_chdir("/usr/none"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(std::filesystem::current_path().string(), system + "/usr/gp2x");
    // A relative folder is taken from where the program is, not under the system folder.
    std::filesystem::create_directories(system + "/usr/gp2x/sub");
    ASSERT_EQ(sys_chdir("sub"), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), system + "/usr/gp2x/sub");

    const std::vector<std::string> expected = {
        "open \"isos\" O_RDONLY",
        "close \"isos\"",
        "open \"" + card + "\" O_RDONLY",
        "close \"" + card + "\"",
        "open \"" + card + "/conf\" O_RDONLY",
        "close \"" + card + "/conf\"",
        "open \"slot\" O_RDONLY",
        "close \"slot\"",
        "open \"" + card + "/save/slot\" O_RDONLY",
        "close \"" + card + "/save/slot\"",
        "chdir \"/usr/gp2x\"",
        "open \"menu.cfg\" O_RDONLY",
        "close \"menu.cfg\"",
        "chdir \"/usr/none\"",
        "chdir \"sub\"",
    };
    EXPECT_EQ(lines(), expected);
}

// A captured exec records the folder the program had changed to, where the
// program started would run.
TEST_F(CardPaths, ACapturedExecRecordsTheFolderItWasMadeIn)
{
    sim::set_system_root(system);
    sim::set_exec_capture(true);
    ASSERT_EQ(sys_chdir("/usr/gp2x"), 0);
    char *const argv[] = {(char *)"gp2xmenu", nullptr};
    errno = 0;
    EXPECT_EQ(sys_execv("gp2xmenu", argv), -1);
    EXPECT_EQ(errno, ENOEXEC);
    ASSERT_EQ(sim::execs().size(), 1u);
    EXPECT_EQ(sim::execs()[0].path, "gp2xmenu");
    EXPECT_EQ(sim::execs()[0].argv, std::vector<std::string>{"gp2xmenu"});
    EXPECT_EQ(sim::execs()[0].cwd, system + "/usr/gp2x");
}

// Without a system folder the handheld's absolute folders are the desktop's.
TEST_F(CardPaths, WithoutASystemFolderAbsoluteFoldersAreTakenAsTheyStand)
{
    sim::set_system_root("");
    ASSERT_EQ(sys_chdir(system.c_str()), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), system);
    sim::set_system_root(system);
    EXPECT_EQ(sys_chdir("/"), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), system);
}

}  // namespace
