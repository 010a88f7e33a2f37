// The whole launcher from its entry: start-up, the empty card, and the two
// programs it replaces itself with, real or captured.
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "tests/launcher/temp_card.h"

namespace {

const uint32_t R = WIZ_BUTTON_R, B = WIZ_BUTTON_B, SELECT = WIZ_BUTTON_SELECT;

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
    sim::set_exec_capture(true);
    script({0, SELECT});
    EXPECT_EXIT(launcher_main(), ::testing::ExitedWithCode(1), "korvalen.gpe: cannot start gp2xmenu: Exec format error");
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
