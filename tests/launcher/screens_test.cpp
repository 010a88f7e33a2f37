// The game list and options screens: what a pass draws, and what a button
// word does to the selection, the cursor and the option record.
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"
#include "tests/launcher/temp_card.h"

namespace {

const uint32_t UP = WIZ_BUTTON_UP, DOWN = WIZ_BUTTON_DOWN, L = WIZ_BUTTON_L, R = WIZ_BUTTON_R;
const uint32_t A = WIZ_BUTTON_A, B = WIZ_BUTTON_B, SELECT = WIZ_BUTTON_SELECT, X = WIZ_BUTTON_X, MENU = WIZ_BUTTON_MENU,
               Y = WIZ_BUTTON_Y;
const uint32_t LEFT = 0x10000, RIGHT = 0x20000;

TEST(ListWindow, FirstVisibleFollowsTheSelection)
{
    struct {
        int32_t selected, count, first;
    } cases[] = {
        {0, 30, 0}, {9, 30, 0}, {10, 30, 0}, {11, 30, 1}, {19, 30, 9}, {20, 30, 9}, {29, 30, 9},
        {0, 15, 0}, {14, 15, 0}, {0, 1, 0},  {10, 21, 0}, {20, 21, 0}, {12, 22, 1}, {255, 256, 235},
        {256, 296, 246}, {285, 296, 275}, {286, 296, 275}, {295, 296, 275},
        {10, 10000, 0}, {11, 10000, 1}, {5000, 10000, 4990}, {9989, 10000, 9979}, {9990, 10000, 9979},
        {9999, 10000, 9979},
    };
    for (const auto &c : cases)
        EXPECT_EQ(list_first_visible(c.selected, c.count), c.first) << c.selected << " of " << c.count;
}

class Screens : public TempCard {
protected:
    void SetUp() override
    {
        TempCard::SetUp();
        sim::set_exec_capture(true);
        ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0);
    }

    // A catalogue of COUNT games, "isos/Game 00.bin" onwards; NAMES, where
    // given, take the place of the first ones.
    void fill(int count, const std::vector<std::string> &names = {})
    {
        catalogue_reset_for_tests();
        for (int i = 0; i < count; i++) {
            char name[32];
            snprintf(name, sizeof name, "Game %02d.bin", i);
            ASSERT_EQ(game_catalogue_add("isos", (size_t)i < names.size() ? names[i].c_str() : name), 1);
        }
        ASSERT_EQ(game_count, count);
    }

    // ISOS disc images, then EXECS programs, as the scan lists them.
    // The entries are kept in `filled` too.
    void fill_both(int isos, int execs)
    {
        catalogue_reset_for_tests();
        filled.clear();
        char name[32];
        for (int i = 0; i < isos + execs; i++) {
            bool exec = i >= isos;
            snprintf(name, sizeof name, exec ? "Program %04d.exe" : "Disc %04d.iso", exec ? i - isos : i);
            ASSERT_EQ(game_catalogue_add(exec ? "exec" : "isos", name), 1);
            filled.push_back((exec ? "exec/" : "isos/") + std::string(name));
        }
    }
    std::vector<std::string> filled;

    std::vector<uint8_t> page() { return std::vector<uint8_t>(wiz_draw_page(), wiz_draw_page() + WIZ_SHOWN_BYTES); }
};

struct MoveCase {
    int count;
    int32_t from;
    uint32_t word;
    int32_t to;
};

TEST_F(Screens, MovementsWrapToTheOtherEnd)
{
    const MoveCase cases[] = {
        {1, 0, UP, 0},         {1, 0, DOWN, 0},  {1, 0, L, 0},        {1, 0, R, 0},
        {30, 0, UP, 29},       {30, 25, R, 0},   {30, 5, L, 29},      {30, 29, DOWN, 0},
        {30, 4, UP | DOWN, 4}, {30, 4, DOWN, 5}, {30, 4, R | UP, 24}, {30, 3, LEFT | RIGHT | X | MENU | Y, 3},
        {30, 3, 0x400, 3},
    };
    for (const MoveCase &c : cases) {
        fill(c.count);
        selection = c.from;
        list_screen_act(c.word);
        list_wrap_selection();
        EXPECT_EQ(selection, c.to) << c.count << " entries, from " << c.from << ", word " << std::hex << c.word;
    }
}

// The list as it should look, drawn with the device operations directly.
std::vector<uint8_t> expected_list(int first, int rows, int highlighted)
{
    show_picture(wiz_background_picture);
    for (int row = 0; row < rows; row++) {
        int y = 45 + 8 * row;
        wiz_text(38, y, game_entry(first + row));
        if (first + row == highlighted) {
            wiz_text(28, y, ">");
            wiz_text(25, y - 1, "-");
        }
    }
    return std::vector<uint8_t>(wiz_draw_page(), wiz_draw_page() + WIZ_SHOWN_BYTES);
}

TEST_F(Screens, ListPassDrawsTheWindowAndTheArrow)
{
    struct {
        int count;
        int32_t selection;   // before the pass
        int first, rows, highlighted;
    } cases[] = {
        {30, -1, 9, 21, 29},   // Up from the first entry: the bottom row
        {30, 46, 0, 21, 0},    // R past the end: the first entry
        {30, 10, 0, 21, 10},   // the 11th row
        {30, 11, 1, 21, 11},   // still the 11th row, scrolled by one
        {15, 14, 0, 15, 14},
        {1, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        fill(c.count);
        selection = c.selection;
        list_screen_draw();
        std::vector<uint8_t> drawn = page();
        EXPECT_EQ(selection, c.highlighted);
        EXPECT_TRUE(drawn == expected_list(c.first, c.rows, c.highlighted))
            << c.count << " entries, selection " << c.selection;
    }
}

// Beyond 256 entries, with the exec/ games after 256 disc images, and at
// 10,000 games across both folders: the same window, wrap and steps of 21.
TEST_F(Screens, ListKeepsItsRulesAtAnyCount)
{
    struct {
        int isos, execs;
        int32_t from;
        uint32_t word;       // 0: no press, only the pass
        int first, highlighted;
    } cases[] = {
        {256, 40, 255, DOWN, 246, 256},    // the first exec/ game, on the 11th row
        {256, 40, 0, UP, 275, 295},        // the last one, on the bottom row
        {256, 40, 250, R, 261, 271},
        {256, 40, 280, R, 0, 0},           // past the end: the first entry
        {256, 40, 10, L, 275, 295},        // before the start: the last entry
        {6000, 4000, 0, 0, 0, 0},
        {6000, 4000, 0, UP, 9979, 9999},
        {6000, 4000, 9999, DOWN, 0, 0},
        {6000, 4000, 5995, R, 6006, 6016},   // from disc images into programs
        {6000, 4000, 6016, L, 5985, 5995},
        {6000, 4000, 9980, R, 0, 0},
        {6000, 4000, 9978, R, 9979, 9999},
        {6000, 4000, 15, L, 9979, 9999},
        {6000, 4000, 21, L, 0, 0},
        {6000, 4000, 5000, 0, 4990, 5000},
    };
    for (const auto &c : cases) {
        fill_both(c.isos, c.execs);
        selection = c.from;
        if (c.word != 0)
            list_screen_act(c.word);
        list_screen_draw();
        std::vector<uint8_t> drawn = page();
        EXPECT_EQ(selection, c.highlighted) << c.isos + c.execs << " entries, from " << c.from;
        EXPECT_TRUE(drawn == expected_list(c.first, 21, c.highlighted))
            << c.isos + c.execs << " entries, from " << c.from;
        for (int i = c.first; i < c.first + 21; i++)
            EXPECT_EQ(game_entry(i), filled[(size_t)i]);
    }
}

TEST_F(Screens, ListDrawsOddNamesAsTextNotFormats)
{
    fill(3, {"Game 00.bin", "100%s %n %d\n\xe9\xff.bin", "a name far longer than thirty-two characters.iso"});
    selection = 2;
    list_screen_draw();
    std::vector<uint8_t> drawn = page();
    EXPECT_TRUE(drawn == expected_list(0, 3, 2));
}

TEST_F(Screens, DownWithConfirmOnTheLastEntryChoosesTheFirst)
{
    fill(5);
    write_file("conf/Game 00.bin.cfg", "900,0,0,2,0,2,100,4,0,0,0,0,0,0");
    selection = 4;
    script({0, X});   // the options screen goes straight back
    list_screen_act(DOWN | B);
    EXPECT_EQ(selection, 0);
    EXPECT_STREQ(selected_path, "isos/Game 00.bin");
    EXPECT_EQ(option_record.clock_mhz, 900);
    EXPECT_EQ(option_record.ram_tweaks, 0);
}

TEST_F(Screens, ChoosingAgainReadsTheFileAgain)
{
    fill(3);
    selection = 1;
    write_file("conf/Game 01.bin.cfg", "533");
    script({0, R, 0, X, 0, X});
    list_screen_act(A);   // R on row 0 moves 533 to 650, then back
    EXPECT_EQ(option_record.clock_mhz, 650);
    EXPECT_EQ(selection, 1);
    list_screen_act(SELECT);
    EXPECT_EQ(option_record.clock_mhz, 533);
    EXPECT_FALSE(exists("conf/Game 00.bin.cfg"));
}

TEST_F(Screens, LAndRTogetherLeaveForTheSystemMenu)
{
    fill(3);
    EXPECT_EXIT(list_screen_act(L | R | B | UP), ::testing::ExitedWithCode(1),
                "korvalen.gpe: cannot start gp2xmenu: ");
}

TEST_F(Screens, OptionsActOnOneThingPerPress)
{
    struct {
        int32_t cursor;
        uint32_t word;
        int32_t cursor_after;
        int32_t clock_after;    // row 0's value, from 700
        options_action action;
    } cases[] = {
        {11, DOWN, 0, 700, OPTIONS_STAY},
        {0, UP, 11, 700, OPTIONS_STAY},
        {1, UP, 0, 700, OPTIONS_STAY},
        {5, UP, 4, 700, OPTIONS_STAY},
        {0, DOWN | R, 1, 700, OPTIONS_STAY},
        {5, DOWN | UP, 6, 700, OPTIONS_STAY},
        {11, DOWN | UP, 0, 700, OPTIONS_STAY},
        {0, UP | L, 11, 700, OPTIONS_STAY},
        {0, R | L, 0, 750, OPTIONS_STAY},
        {0, L, 0, 650, OPTIONS_STAY},
        {0, R | B, 0, 750, OPTIONS_CONFIRM},
        {0, R | X, 0, 750, OPTIONS_BACK},
        {0, SELECT | MENU, 0, 700, OPTIONS_CONFIRM},
        {0, A, 0, 700, OPTIONS_CONFIRM},
        {0, Y, 0, 700, OPTIONS_BACK},
        {0, MENU, 0, 700, OPTIONS_BACK},
        {5, LEFT | RIGHT, 5, 700, OPTIONS_STAY},
    };
    for (const auto &c : cases) {
        option_record = option_defaults;
        int32_t cursor = c.cursor;
        EXPECT_EQ(options_screen_act(&cursor, c.word), c.action) << std::hex << c.word;
        EXPECT_EQ(cursor, c.cursor_after) << std::hex << c.word;
        EXPECT_EQ(option_record.clock_mhz, c.clock_after) << std::hex << c.word;
    }
}

std::vector<uint8_t> expected_options(const char *title, const std::vector<const char *> &rows, int cursor)
{
    show_picture(wiz_background_picture);
    wiz_text(41, 48, title);
    for (size_t row = 0; row < rows.size(); row++)
        if (rows[row] != nullptr)
            wiz_text(41, 68 + 10 * (int)row, rows[row]);
    wiz_text(41, 198, "Press B to confirm, X to return");
    wiz_text(25, 68 + 10 * cursor, " >");
    return std::vector<uint8_t>(wiz_draw_page(), wiz_draw_page() + WIZ_SHOWN_BYTES);
}

TEST_F(Screens, OptionsPassDrawsTitleRowsHelpAndCursor)
{
    fill(1);
    options_screen_draw(0);
    std::vector<uint8_t> drawn = page();
    EXPECT_TRUE(drawn == expected_options("isos/Game 00.bin",
                                          {"WIZ Clock     700 MHz", "RAM Tweaks    ON", "Frame-Limit   OFF",
                                           "Frame-Skip    2 (Video)", "Interlace     OFF", "Sound         ON (XA)",
                                           "CPU Clock     100%", "CPU Bias      4", "CPU Core      HLE",
                                           "CPU Type      Auto", "Auto-Save     OFF", "No Game Fixes"},
                                          0));
}

TEST_F(Screens, TheOptionsScreenKeepsTheSelectionAtAnyCount)
{
    fill_both(6000, 4000);
    selection = 9998;
    script({0, X});
    list_screen_act(DOWN | A);   // the last game, then back
    EXPECT_EQ(selection, 9999);
    EXPECT_STREQ(selected_path, "exec/Program 3999.exe");
    list_screen_draw();
    std::vector<uint8_t> drawn = page();
    EXPECT_TRUE(drawn == expected_list(9979, 21, 9999));
    options_screen_draw(0);
    drawn = page();
    EXPECT_TRUE(drawn == expected_options("exec/Program 3999.exe",
                                          {"WIZ Clock     700 MHz", "RAM Tweaks    ON", "Frame-Limit   OFF",
                                           "Frame-Skip    2 (Video)", "Interlace     OFF", "Sound         ON (XA)",
                                           "CPU Clock     100%", "CPU Bias      4", "CPU Core      HLE",
                                           "CPU Type      Auto", "Auto-Save     OFF", "No Game Fixes"},
                                          0));
}

TEST_F(Screens, OptionsPassLeavesRowsWithoutTextEmptyAndCutsLongOnes)
{
    fill(1, {"A title that is longer than 32 characters.bin"});
    option_record.sound = 7;
    option_record.auto_save = 5;
    option_record.game_fix = 3;
    options_screen_draw(11);
    std::vector<uint8_t> drawn = page();
    EXPECT_TRUE(drawn == expected_options("isos/A title that is longer than",
                                          {"WIZ Clock     700 MHz", "RAM Tweaks    ON", "Frame-Limit   OFF",
                                           "Frame-Skip    2 (Video)", "Interlace     OFF", nullptr,
                                           "CPU Clock     100%", "CPU Bias      4", "CPU Core      HLE",
                                           "CPU Type      Auto", nullptr, "Parasite Eve 2, Vandal Hearts 1/"},
                                          11));
}

TEST_F(Screens, BackWritesNothingAndKeepsTheChangedValues)
{
    fill(1);
    script({0, R, 0, DOWN, 0, R, 0, X});
    options_screen();
    EXPECT_EQ(option_record.clock_mhz, 750);
    EXPECT_EQ(option_record.ram_tweaks, 0);
    EXPECT_FALSE(exists("conf/Game 00.bin.cfg"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(Screens, TheCursorStartsOnRowZeroEachTime)
{
    fill(1);
    script({0, DOWN, 0, X, 0, R, 0, X});
    options_screen();
    options_screen();
    EXPECT_EQ(option_record.clock_mhz, 750);
    EXPECT_EQ(option_record.ram_tweaks, 1);
}

TEST_F(Screens, AHeldButtonActsOnce)
{
    fill(1);
    // R stays down over several reads: the release wait swallows them.
    script({0, R, R, R, R, 0, X});
    options_screen();
    EXPECT_EQ(option_record.clock_mhz, 750);
}

TEST_F(Screens, ListRepeatsAHeldButtonAfterAWait)
{
    fill(30);
    // Down is pressed once and then held over two passes; L+R ends the
    // screen, and the source reports on standard error what the screen did
    // before that: the selection, and whether each held read was followed by
    // the repeat wait before the next one.
    auto reads = std::make_shared<std::vector<uint32_t>>();
    sim::set_button_source([reads] {
        const uint32_t words[] = {0, DOWN, DOWN, DOWN, DOWN, L | R};
        reads->push_back(sim::clock_now());
        size_t i = reads->size() - 1;
        if (i >= sizeof words / sizeof words[0])
            _exit(77);
        if (words[i] == (L | R)) {
            uint32_t new_press_gap = (*reads)[1] - (*reads)[0];
            uint32_t held_gap = (*reads)[3] - (*reads)[2];
            fprintf(stderr, "selection=%d new=%s held=%s\n", (int)selection, new_press_gap < 100000 ? "at once" : "late",
                    held_gap >= 100000 ? "waited" : "no wait");
        }
        return words[i];
    });
    EXPECT_EXIT(game_list_screen(), ::testing::ExitedWithCode(1),
                "selection=2 new=at once held=waited\n.*cannot start gp2xmenu");
}

// The clock between button reads, as a button source sees it: a wait of n
// ticks shows as a gap of n plus the few readings the wait itself takes.
bool waited(uint32_t gap, uint32_t ticks) { return gap >= ticks && gap < ticks + 1000; }

TEST_F(Screens, TheOptionsScreenWaitsForTheReleaseInStepsOf150000)
{
    fill(1);
    std::vector<uint32_t> at;
    const uint32_t words[] = {0, R, R, R, 0, X};
    sim::set_button_source([&at, &words] {
        at.push_back(sim::clock_now());
        if (at.size() > sizeof words / sizeof words[0])
            _exit(77);
        return words[at.size() - 1];
    });
    options_screen();
    ASSERT_EQ(at.size(), 6u);
    EXPECT_LT(at[1] - at[0], 1000u);            // released: no wait
    EXPECT_PRED2(waited, at[3] - at[2], 150000u);   // still held: one wait per read
    EXPECT_PRED2(waited, at[4] - at[3], 150000u);
    EXPECT_LT(at[5] - at[4], 1000u);
    EXPECT_EQ(option_record.clock_mhz, 750);
}

TEST_F(Screens, TheListWaits100000OnceWhenAButtonIsStillHeld)
{
    fill(30);
    auto at = std::make_shared<std::vector<uint32_t>>();
    sim::set_button_source([at] {
        // The first L+R read sees a button held, so the screen waits and reads again.
        const uint32_t words[] = {0, DOWN, DOWN, DOWN, L | R, L | R};
        at->push_back(sim::clock_now());
        size_t i = at->size() - 1;
        if (i >= sizeof words / sizeof words[0])
            _exit(77);
        if (i == 5)
            fprintf(stderr, "released=%s held=%s\n", (*at)[1] - (*at)[0] < 1000 ? "at once" : "late",
                    waited((*at)[3] - (*at)[2], 100000) ? "100000" : "other");
        return words[i];
    });
    EXPECT_EXIT(game_list_screen(), ::testing::ExitedWithCode(1),
                "released=at once held=100000\n.*cannot start gp2xmenu");
}

TEST_F(Screens, ConfirmWithRSavesAndLaunchesTheChangedValue)
{
    fill(1);
    script({0, R | B});
    // The exec is captured, so starting the emulator fails: the process says
    // so and exits with status 1; the file was written before.
    EXPECT_EXIT(
        {
            strcpy(selected_path, game_entry(0));
            options_screen();
        },
        ::testing::ExitedWithCode(1), "korvalen.gpe: cannot start korvalen: Exec format error");
    EXPECT_EQ(read_file("conf/Game 00.bin.cfg"), "750,1,0,2,0,2,100,4,0,0,0,0,0,0");
}

}  // namespace
