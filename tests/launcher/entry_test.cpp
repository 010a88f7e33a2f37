// The whole launcher from its entry: start-up, the empty card, and the two
// programs it replaces itself with, real or captured.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/launcher/temp_card.h"

namespace {

const uint32_t L = WIZ_BUTTON_L, R = WIZ_BUTTON_R, B = WIZ_BUTTON_B, SELECT = WIZ_BUTTON_SELECT;

class Entry : public TempCard {
protected:
    // A shell script that records its working directory and arguments.
    void stand_in(const std::filesystem::path &path, const std::string &record)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path);
        out << "#!/bin/sh\n"
            << "{ pwd; echo \"$0\"; for a in \"$@\"; do printf '%s|\\n' \"$a\"; done; } > '" << (root / record).string()
            << "'\n";
        out.close();
        chmod(path.c_str(), 0755);
    }
};

TEST_F(Entry, AFailedStartUpSaysSoAndExitsWithOne)
{
    sim::set_device_present("/dev/mem", false);
    write_file("isos/Game.bin", "");
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1), "korvalen.gpe: cannot start the device layer: ");
}

TEST_F(Entry, AnEmptyCardWaitsForAButtonThenStartsTheMenu)
{
    sim::set_system_root((root / "sys").string());
    stand_in(root / "sys/usr/gp2x/gp2xmenu", "menu.txt");
    write_file("isos/Game.BIN", "");
    write_file("isos/Game.bin.cfg", "");
    write_file("exec/Game.iso", "");
    script({0, SELECT});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("menu.txt"), (root / "sys/usr/gp2x").string() + "\ngp2xmenu\n");
}

TEST_F(Entry, AMenuThatCannotStartIsAFailure)
{
    std::filesystem::create_directories(root / "sys/usr/gp2x");
    sim::set_system_root((root / "sys").string());
    sim::set_exec_capture(true);
    script({0, SELECT});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1), "korvalen.gpe: cannot start gp2xmenu: Exec format error");
}

// Were the change of folder ignored, "gp2xmenu" would name the card's own.
TEST_F(Entry, WithoutTheSystemFolderAMenuPlantedOnTheCardNeverRuns)
{
    std::filesystem::create_directories(root / "sys/usr");
    sim::set_system_root((root / "sys").string());
    stand_in(root / "gp2xmenu", "planted.txt");
    script({0, SELECT});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1),
                "korvalen.gpe: cannot start gp2xmenu: No such file or directory");
    EXPECT_FALSE(exists("planted.txt"));
}

TEST_F(Entry, TheMenuStartsOnlyAfterTheDeviceLayerIsShutDown)
{
    sim::set_system_root((root / "sys").string());
    stand_in(root / "sys/usr/gp2x/gp2xmenu", "menu.txt");
    sim::set_before_exec([] {
        fprintf(stderr, "at the exec: window %s, %zu devices open\n", sim::window_mapped() ? "mapped" : "unmapped",
                sim::open_devices().size());
    });
    script({0, SELECT});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(0), "at the exec: window unmapped, 0 devices open\n");
    EXPECT_EQ(read_file("menu.txt"), (root / "sys/usr/gp2x").string() + "\ngp2xmenu\n");
}

// The colours a picture gives the panel, as the panel takes them.
std::vector<uint16_t> palette_of(const unsigned char *picture)
{
    std::vector<uint16_t> colours(256);
    for (int k = 0; k < 256; k++) {
        const unsigned char *bgr = picture + 54 + 4 * k;
        colours[k] = (uint16_t)(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
    }
    return colours;
}

// What the panel took at every flip of layer 1: when, which picture's
// colours it showed, and which page.
struct Flip {
    uint32_t at;
    const char *picture;
    uint32_t page;
};

std::shared_ptr<std::vector<Flip>> record_flips()
{
    auto flips = std::make_shared<std::vector<Flip>>();
    const auto banner = palette_of(wiz_banner_picture), title = palette_of(wiz_title_picture),
               background = palette_of(wiz_background_picture);
    sim::set_frame_observer([flips, banner, title, background](bool flip) {
        if (!flip)
            return;
        const std::vector<uint16_t> &taken = sim::taken_palette();
        const char *picture = taken == banner ? "banner" : taken == title ? "title" : taken == background ? "list" : "-";
        flips->push_back({sim::clock_now(), picture, sim::latched(MLC_L1_ADDRESS)});
    });
    return flips;
}

// The index of the first flip that showed the picture, or -1.
int first_flip(const std::vector<Flip> &flips, const char *picture)
{
    for (size_t i = 0; i < flips.size(); i++)
        if (strcmp(flips[i].picture, picture) == 0)
            return (int)i;
    return -1;
}

TEST_F(Entry, EachSplashPictureShowsForTwoSeconds)
{
    sim::set_exec_capture(true);
    auto flips = record_flips();
    // At the empty card's wait, both pictures have had their turn.
    bool first_read = true;
    sim::set_button_source([flips, &first_read] {
        if (first_read) {
            first_read = false;
            int banner = first_flip(*flips, "banner"), title = first_flip(*flips, "title");
            if (banner < 0 || title != banner + 1 || title + 1 >= (int)flips->size())
                fprintf(stderr, "unexpected flips\n");
            else
                fprintf(stderr, "banner %u ticks, title %u ticks\n", (*flips)[title].at - (*flips)[banner].at,
                        (*flips)[title + 1].at - (*flips)[title].at);
            return 0u;
        }
        return SELECT;
    });
    // Each hold is the 2,000,000-tick wait and the few readings around it.
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1),
                "banner 200[0-9][0-9][0-9][0-9] ticks, title 200[0-9][0-9][0-9][0-9] ticks\n");
}

// After the title picture the launcher flips once more before the list's
// first pass: the title's page becomes the draw page again and the list's
// first frame shows on it, layer 1's second page.
TEST_F(Entry, OneFlipComesBetweenTheTitleAndTheListsFirstPass)
{
    sim::set_exec_capture(true);
    write_file("isos/Game.bin", "");
    auto flips = record_flips();
    sim::set_button_source([flips] {
        int title = first_flip(*flips, "title"), list = first_flip(*flips, "list");
        fprintf(stderr, "flips from the title to the list: %d, list page %x\n", list - title,
                list < 0 ? 0u : (*flips)[list].page);
        return L | R;
    });
    char expected[96];
    snprintf(expected, sizeof expected, "flips from the title to the list: 2, list page %x\n", WIZ_L1_SECOND_PAGE);
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1), expected);
}

TEST_F(Entry, ChoosingAGameStartsTheEmulatorWithItsOptions)
{
    write_file("isos/Game.bin", "");
    stand_in(root / "korvalen", "args.txt");
    // Confirm on the list, then R with confirm on the clock row.
    script({0, B, 0, R | B});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("conf/Game.bin.cfg"), "750,1,0,2,0,2,100,4,0,0,0,0,0,0");
    EXPECT_EQ(read_file("args.txt"), root.string() +
                                         "\nkorvalen\n-clock|\n750|\n-ramtweaks|\n-skip|\n2|\n-xa|\n-adjust|\n1.000000|\n"
                                         "-bias|\n4|\n-frontend|\nkorvalen.gpe|\n-iso|\nisos/Game.bin|\n-savestate|\n"
                                         "save/Game.bin.sav|\n");
}

TEST_F(Entry, AnEmulatorThatCannotStartIsAFailure)
{
    sim::set_exec_capture(true);
    write_file("exec/Demo.exe", "");
    script({0, B, 0, B});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1), "korvalen.gpe: cannot start korvalen: Exec format error");
    EXPECT_EQ(read_file("conf/Demo.exe.cfg"), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
}

}  // namespace
