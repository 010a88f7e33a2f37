// The option record's defaults, the stepping rule of every row and the text
// every row shows.
#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "tests/support/fresh_handheld.h"

namespace {

// The option record starts as the defaults in every test.
class OptionText : public FreshHandheld {};
// Adds nothing to the fixture; the separate name puts the stepping tests in a suite of their own.
class StepOption : public FreshHandheld {};

// Short names keep each row of the step table readable. R and L differ only on rows that have a
// direction; the on/off rows and the short cycles move the same way for both.
const uint32_t R = WIZ_BUTTON_R;
const uint32_t L = WIZ_BUTTON_L;

// Turns a null result into nullopt, so "no text" stays distinct from an empty string. Otherwise it
// returns a std::string, because comparing two char pointers would compare addresses and not
// characters.
std::optional<std::string> text(int row)
{
    const char *t = option_text(row);
    if (t == nullptr)
        return std::nullopt;
    return std::string(t);
}

TEST_F(OptionText, DefaultsShowTheDocumentedRows)
{
    // The position in the array is the row number. Labels are padded to 14 characters so that the
    // values line up in a column; the last row has no label and shows only its fixed text.
    const char *expected[OPTION_ROWS] = {
        "WIZ Clock     700 MHz", "RAM Tweaks    ON",   "Frame-Limit   OFF",    "Frame-Skip    2 (Video)",
        "Interlace     OFF",     "Sound         ON (XA)", "CPU Clock     100%", "CPU Bias      4",
        "CPU Core      HLE",     "CPU Type      Auto", "Auto-Save     OFF",    "No Game Fixes",
    };
    for (int row = 0; row < OPTION_ROWS; row++)
        EXPECT_EQ(text(row), std::optional<std::string>(expected[row])) << "row " << row;
}

TEST_F(OptionText, DefaultsAreTheFileOrderValues)
{
    const option_values d = option_defaults;
    // Fourteen fields are spread over twelve rows: interpreter is shown together with cpu_core on
    // row 8, and alt_fps together with frame_skip on row 3. The order here also differs from the
    // screen, with cpu_type before cpu_core, so a field index is not a row number.
    const int32_t values[] = {d.clock_mhz, d.ram_tweaks,  d.frame_limit, d.frame_skip, d.interlace,
                              d.sound,     d.cpu_percent, d.cpu_bias,    d.interpreter, d.cpu_type,
                              d.cpu_core,  d.game_fix,    d.alt_fps,     d.auto_save};
    const int32_t expected[] = {700, 1, 0, 2, 0, 2, 100, 4, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(values[i], expected[i]) << "field " << i;
    // Compares every byte, which would also catch a difference in a field that the list above does
    // not name. It checks the state the fixture hands to each test.
    EXPECT_EQ(memcmp(&option_record, &option_defaults, sizeof option_record), 0);
}

// One row of the text table: a change to the defaults, the row to look at and its exact text.
struct TextCase {
    const char *name;
    std::function<void(option_values &)> set;
    int row;
    const char *expected;  // null: no text
};

class OptionTextCases : public FreshHandheld, public ::testing::WithParamInterface<TextCase> {};

// Resets the record before applying the change, so each case depends only on the fields it sets.
TEST_P(OptionTextCases, ShowsExactly)
{
    option_record = option_defaults;
    GetParam().set(option_record);
    const char *expected = GetParam().expected;
    EXPECT_EQ(text(GetParam().row), expected ? std::optional<std::string>(expected) : std::nullopt);
}

// Rows differ in how they treat odd values. Numbers are shown as they are, so a clock of -17 reads
// "-17 MHz". RAM tweaks, frame limit, alt_fps and interpreter count anything but 0 as set. Rows
// that pick a word from a list have no text outside it: auto-save 5 gives null, although RAM
// tweaks 5 gives ON. Core 2 loses its "-Secure" once the interpreter is on, and core 3 stays
// without text either way.
const TextCase text_cases[] = {
    {"clock_any_number", [](option_values &o) { o.clock_mhz = -17; }, 0, "WIZ Clock     -17 MHz"},
    {"ram_off", [](option_values &o) { o.ram_tweaks = 0; }, 1, "RAM Tweaks    OFF"},
    {"ram_five_is_on", [](option_values &o) { o.ram_tweaks = 5; }, 1, "RAM Tweaks    ON"},
    {"limit_on", [](option_values &o) { o.frame_limit = 1; }, 2, "Frame-Limit   ON"},
    {"limit_negative_is_on", [](option_values &o) { o.frame_limit = -1; }, 2, "Frame-Limit   ON"},
    {"skip_game", [](option_values &o) { o.frame_skip = 9; o.alt_fps = 1; }, 3, "Frame-Skip    9 (Game)"},
    {"skip_any_nonzero_is_game", [](option_values &o) { o.frame_skip = 42; o.alt_fps = 7; }, 3,
     "Frame-Skip    42 (Game)"},
    {"interlace_simple", [](option_values &o) { o.interlace = 1; }, 4, "Interlace     Simple"},
    {"interlace_progressive", [](option_values &o) { o.interlace = 2; }, 4, "Interlace     Progressive"},
    {"interlace_3_empty", [](option_values &o) { o.interlace = 3; }, 4, nullptr},
    {"interlace_negative_empty", [](option_values &o) { o.interlace = -1; }, 4, nullptr},
    {"sound_off", [](option_values &o) { o.sound = 0; }, 5, "Sound         OFF"},
    {"sound_basic", [](option_values &o) { o.sound = 1; }, 5, "Sound         ON (basic)"},
    {"sound_cdda", [](option_values &o) { o.sound = 3; }, 5, "Sound         ON (CD-Audio)"},
    {"sound_both", [](option_values &o) { o.sound = 4; }, 5, "Sound         ON (XA+CD-Audio)"},
    {"sound_7_empty", [](option_values &o) { o.sound = 7; }, 5, nullptr},
    {"cpu_one_percent_sign", [](option_values &o) { o.cpu_percent = 150; }, 6, "CPU Clock     150%"},
    {"bias_any_number", [](option_values &o) { o.cpu_bias = 99; }, 7, "CPU Bias      99"},
    {"core_bios", [](option_values &o) { o.cpu_core = 1; }, 8, "CPU Core      BIOS"},
    {"core_secure", [](option_values &o) { o.cpu_core = 2; }, 8, "CPU Core      HLE-Secure"},
    {"core_hle_interpreter", [](option_values &o) { o.interpreter = 1; }, 8, "CPU Core      HLE (Interpreter)"},
    {"core_bios_interpreter", [](option_values &o) { o.cpu_core = 1; o.interpreter = 3; }, 8,
     "CPU Core      BIOS (Interpreter)"},
    {"core_secure_interpreter", [](option_values &o) { o.cpu_core = 2; o.interpreter = 1; }, 8,
     "CPU Core      HLE (Interpreter)"},
    {"core_3_empty", [](option_values &o) { o.cpu_core = 3; }, 8, nullptr},
    {"core_3_interpreter_empty", [](option_values &o) { o.cpu_core = 3; o.interpreter = 1; }, 8, nullptr},
    {"type_pal", [](option_values &o) { o.cpu_type = 1; }, 9, "CPU Type      PAL"},
    {"type_ntsc", [](option_values &o) { o.cpu_type = 2; }, 9, "CPU Type      NTSC"},
    {"type_3_empty", [](option_values &o) { o.cpu_type = 3; }, 9, nullptr},
    {"auto_save_on", [](option_values &o) { o.auto_save = 1; }, 10, "Auto-Save     ON"},
    {"auto_save_5_empty", [](option_values &o) { o.auto_save = 5; }, 10, nullptr},
    {"fix_sio", [](option_values &o) { o.game_fix = 1; }, 11, "Sio Irq Always Enabled"},
    {"fix_spu", [](option_values &o) { o.game_fix = 2; }, 11, "Spu Irq Always Enabled"},
    {"fix_rcnt_full_text", [](option_values &o) { o.game_fix = 3; }, 11, "Parasite Eve 2, Vandal Hearts 1/2 fix"},
    {"fix_vsync", [](option_values &o) { o.game_fix = 4; }, 11, "InuYasha Sengoku Battle fix"},
    {"fix_abbey", [](option_values &o) { o.game_fix = 5; }, 11, "Abbe's Odyssey fix"},
    {"fix_6_empty", [](option_values &o) { o.game_fix = 6; }, 11, nullptr},
    {"row_12_empty", [](option_values &) {}, 12, nullptr},
    {"row_negative_empty", [](option_values &) {}, -1, nullptr},
};

// The prefix Rows is used for the step cases as well; the suite name that follows it keeps the
// full test names apart.
INSTANTIATE_TEST_SUITE_P(Rows, OptionTextCases, ::testing::ValuesIn(text_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OptionText, FormattedRowsAreTheOnesMadeFromAFormat)
{
    // Rows 0 and 3 to 10 come from a format; 1, 2 and 11 are fixed texts.
    const option_text_kind expected[OPTION_ROWS] = {
        OPTION_TEXT_NUMBER, OPTION_TEXT_FIXED,  OPTION_TEXT_FIXED,  OPTION_TEXT_NUMBER_WORD,
        OPTION_TEXT_WORD,   OPTION_TEXT_WORD,   OPTION_TEXT_NUMBER, OPTION_TEXT_NUMBER,
        OPTION_TEXT_WORD,   OPTION_TEXT_WORD,   OPTION_TEXT_WORD,   OPTION_TEXT_FIXED,
    };
    for (int row = 0; row < OPTION_ROWS; row++)
        EXPECT_EQ(option_row(row).kind, expected[row]) << "row " << row;
    // The doubled percent sign is printf's escape for a single one, so 100 is shown as "100%".
    // Passing the finished text through a format a second time would break it.
    EXPECT_STREQ(option_row(6).format, "CPU Clock     %d%%");
}

// The check receives the whole record and not a single number, because one step can change two
// fields: frame_skip with alt_fps, or cpu_core with interpreter.
struct StepCase {
    const char *name;
    std::function<void(option_values &)> set;
    int row;
    uint32_t key;
    std::function<void(const option_values &)> check;
};

class StepCases : public FreshHandheld, public ::testing::WithParamInterface<StepCase> {};

// Applies exactly one step to a record that is otherwise at its defaults. Longer walks are left to
// the StepOption tests.
TEST_P(StepCases, ChangesTheRowsValue)
{
    option_record = option_defaults;
    GetParam().set(option_record);
    step_option(GetParam().row, GetParam().key);
    GetParam().check(option_record);
}

#define SET(body) [](option_values &o) { body; }
// The commas inside EXPECT_EQ are protected by its parentheses, so a body can hold two
// expectations separated by a semicolon.
#define CHECK(body) [](const option_values &o) { body; }

// Off-list values show each row's rule. A clock of 201 goes to 533 with either key. A frame skip
// that passes 9 or 0 wraps and flips alt_fps, but an alt_fps of 7 becomes 0. Sound 7 wraps to 0
// with R yet only drops to 6 with L. The percentage stops at its ends: 195 + 10 is cut to 200 and
// 19 - 10 is raised to 10, while 300 with L gives 290, still above the limit. Bias wraps from 16
// to 2, and L from 2 or 1 gives 16, though R from 0 gives 1.
const StepCase step_cases[] = {
    {"clock_533_r", SET(o.clock_mhz = 533), 0, R, CHECK(EXPECT_EQ(o.clock_mhz, 650))},
    {"clock_533_l", SET(o.clock_mhz = 533), 0, L, CHECK(EXPECT_EQ(o.clock_mhz, 500))},
    {"clock_900_r_wraps", SET(o.clock_mhz = 900), 0, R, CHECK(EXPECT_EQ(o.clock_mhz, 200))},
    {"clock_200_l_wraps", SET(o.clock_mhz = 200), 0, L, CHECK(EXPECT_EQ(o.clock_mhz, 900))},
    {"clock_201_r_533", SET(o.clock_mhz = 201), 0, R, CHECK(EXPECT_EQ(o.clock_mhz, 533))},
    {"clock_201_l_533", SET(o.clock_mhz = 201), 0, L, CHECK(EXPECT_EQ(o.clock_mhz, 533))},
    {"clock_790_r", SET(o.clock_mhz = 790), 0, R, CHECK(EXPECT_EQ(o.clock_mhz, 795))},
    {"ram_on_toggles", SET(o.ram_tweaks = 1), 1, L, CHECK(EXPECT_EQ(o.ram_tweaks, 0))},
    {"ram_off_toggles", SET(o.ram_tweaks = 0), 1, R, CHECK(EXPECT_EQ(o.ram_tweaks, 1))},
    {"ram_5_becomes_0", SET(o.ram_tweaks = 5), 1, R, CHECK(EXPECT_EQ(o.ram_tweaks, 0))},
    {"limit_5_becomes_0", SET(o.frame_limit = 5), 2, L, CHECK(EXPECT_EQ(o.frame_limit, 0))},
    {"skip_9_video_r", SET(o.frame_skip = 9; o.alt_fps = 0), 3, R,
     CHECK(EXPECT_EQ(o.frame_skip, 0); EXPECT_EQ(o.alt_fps, 1))},
    {"skip_0_game_l", SET(o.frame_skip = 0; o.alt_fps = 1), 3, L,
     CHECK(EXPECT_EQ(o.frame_skip, 9); EXPECT_EQ(o.alt_fps, 0))},
    {"skip_4_r", SET(o.frame_skip = 4), 3, R, CHECK(EXPECT_EQ(o.frame_skip, 5); EXPECT_EQ(o.alt_fps, 0))},
    {"skip_alt_7_becomes_0", SET(o.frame_skip = 9; o.alt_fps = 7), 3, R,
     CHECK(EXPECT_EQ(o.frame_skip, 0); EXPECT_EQ(o.alt_fps, 0))},
    {"interlace_2_r", SET(o.interlace = 2), 4, R, CHECK(EXPECT_EQ(o.interlace, 0))},
    {"interlace_l_forward", SET(o.interlace = 0), 4, L, CHECK(EXPECT_EQ(o.interlace, 1))},
    {"sound_4_r", SET(o.sound = 4), 5, R, CHECK(EXPECT_EQ(o.sound, 0))},
    {"sound_0_l", SET(o.sound = 0), 5, L, CHECK(EXPECT_EQ(o.sound, 4))},
    {"sound_7_r", SET(o.sound = 7), 5, R, CHECK(EXPECT_EQ(o.sound, 0))},
    {"sound_7_l", SET(o.sound = 7), 5, L, CHECK(EXPECT_EQ(o.sound, 6))},
    {"cpu_200_r_stays", SET(o.cpu_percent = 200), 6, R, CHECK(EXPECT_EQ(o.cpu_percent, 200))},
    {"cpu_10_l_stays", SET(o.cpu_percent = 10), 6, L, CHECK(EXPECT_EQ(o.cpu_percent, 10))},
    {"cpu_195_r", SET(o.cpu_percent = 195), 6, R, CHECK(EXPECT_EQ(o.cpu_percent, 200))},
    {"cpu_15_l", SET(o.cpu_percent = 15), 6, L, CHECK(EXPECT_EQ(o.cpu_percent, 10))},
    {"cpu_19_l_keeps_9_rule", SET(o.cpu_percent = 19), 6, L, CHECK(EXPECT_EQ(o.cpu_percent, 10))},
    {"cpu_20_l", SET(o.cpu_percent = 20), 6, L, CHECK(EXPECT_EQ(o.cpu_percent, 10))},
    {"cpu_300_l", SET(o.cpu_percent = 300), 6, L, CHECK(EXPECT_EQ(o.cpu_percent, 290))},
    {"bias_2_l", SET(o.cpu_bias = 2), 7, L, CHECK(EXPECT_EQ(o.cpu_bias, 16))},
    {"bias_3_l", SET(o.cpu_bias = 3), 7, L, CHECK(EXPECT_EQ(o.cpu_bias, 2))},
    {"bias_1_l", SET(o.cpu_bias = 1), 7, L, CHECK(EXPECT_EQ(o.cpu_bias, 16))},
    {"bias_15_r", SET(o.cpu_bias = 15), 7, R, CHECK(EXPECT_EQ(o.cpu_bias, 16))},
    {"bias_16_r", SET(o.cpu_bias = 16), 7, R, CHECK(EXPECT_EQ(o.cpu_bias, 2))},
    {"bias_0_r", SET(o.cpu_bias = 0), 7, R, CHECK(EXPECT_EQ(o.cpu_bias, 1))},
    {"core_2_r", SET(o.cpu_core = 2; o.interpreter = 0), 8, R,
     CHECK(EXPECT_EQ(o.cpu_core, 0); EXPECT_EQ(o.interpreter, 1))},
    {"core_l_forward", SET(o.cpu_core = 0), 8, L, CHECK(EXPECT_EQ(o.cpu_core, 1); EXPECT_EQ(o.interpreter, 0))},
    {"type_2_l", SET(o.cpu_type = 2), 9, L, CHECK(EXPECT_EQ(o.cpu_type, 0))},
    {"type_0_r", SET(o.cpu_type = 0), 9, R, CHECK(EXPECT_EQ(o.cpu_type, 1))},
    {"auto_save_5", SET(o.auto_save = 5), 10, R, CHECK(EXPECT_EQ(o.auto_save, 0))},
    {"auto_save_0", SET(o.auto_save = 0), 10, L, CHECK(EXPECT_EQ(o.auto_save, 1))},
    {"fix_5_r", SET(o.game_fix = 5), 11, R, CHECK(EXPECT_EQ(o.game_fix, 0))},
    {"fix_0_l", SET(o.game_fix = 0), 11, L, CHECK(EXPECT_EQ(o.game_fix, 5))},
};

INSTANTIATE_TEST_SUITE_P(Rows, StepCases, ::testing::ValuesIn(step_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Walks the whole ladder up and down, wrap included, where the table above checks single steps.
TEST_F(StepOption, ClockLadderHas34ValuesInOrder)
{
    std::vector<int32_t> ladder = {200, 300, 400, 500, 533, 650, 700, 750, 760, 770, 780, 790};
    // Adds 22 values, (900 - 795) / 5 + 1, to the 12 irregular ones, which makes the 34 asserted
    // below.
    for (int mhz = 795; mhz <= 900; mhz += 5)
        ladder.push_back(mhz);
    ASSERT_EQ(ladder.size(), 34u);
    option_record.clock_mhz = 200;
    // Starts at 1 because the record already holds ladder[0]. In the last round i is 34, and 34 %
    // 34 = 0 expects the wrap from 900 back to 200.
    for (size_t i = 1; i <= ladder.size(); i++) {
        step_option(0, R);
        EXPECT_EQ(option_record.clock_mhz, ladder[i % ladder.size()]);
    }
    // The test decrements before the body runs, so i goes from 33 down to 0 and the unsigned index
    // never falls below zero inside the loop. The record stands at 200 here, so the first L has to
    // wrap to 900, ladder[33].
    for (size_t i = ladder.size(); i-- > 0;) {
        step_option(0, L);
        EXPECT_EQ(option_record.clock_mhz, ladder[i]);
    }
}

// Ten skip values times two frame-rate modes give the 20 states; the mode flips only when the skip
// wraps.
TEST_F(StepOption, FrameSkipWalksTwentyStates)
{
    option_record.frame_skip = 0;
    option_record.alt_fps = 0;
    std::vector<std::string> seen;
    for (int i = 0; i < 20; i++) {
        // The text is recorded before the step, so seen[i] is the state after i steps. After the
        // 20th step the row must be back where it began, which the last expectation checks.
        seen.push_back(*text(3));
        step_option(3, R);
    }
    EXPECT_EQ(seen[9], "Frame-Skip    9 (Video)");
    EXPECT_EQ(seen[10], "Frame-Skip    0 (Game)");
    EXPECT_EQ(seen[19], "Frame-Skip    9 (Game)");
    EXPECT_EQ(*text(3), "Frame-Skip    0 (Video)");
}

TEST_F(StepOption, CpuCoreWalksSixStates)
{
    // The core advances first and the interpreter flips when the core wraps from 2 to 0, giving 3
    // x 2 states. The fourth and sixth texts are equal because cores 0 and 2 read the same with
    // the interpreter on, although they are different states. The seventh entry proves the return
    // to the start.
    const char *expected[] = {"CPU Core      HLE",
                              "CPU Core      BIOS",
                              "CPU Core      HLE-Secure",
                              "CPU Core      HLE (Interpreter)",
                              "CPU Core      BIOS (Interpreter)",
                              "CPU Core      HLE (Interpreter)",
                              "CPU Core      HLE"};
    option_record.cpu_core = 0;
    option_record.interpreter = 0;
    for (const char *e : expected) {
        EXPECT_EQ(*text(8), e);
        step_option(8, R);
    }
}

// Steps of 10 keep the 5 from 105 until an end is reached: nine steps lead to 195, and the tenth
// would give 205 and is cut to 200. Downwards, nine steps lead to 15, and the tenth would give 5
// and is raised to 10.
TEST_F(StepOption, CpuPercentOffTheTensWalksToItsEnds)
{
    option_record.cpu_percent = 105;
    for (int expected = 115; expected <= 195; expected += 10) {
        step_option(6, R);
        EXPECT_EQ(option_record.cpu_percent, expected);
    }
    step_option(6, R);
    EXPECT_EQ(option_record.cpu_percent, 200);
    // Goes back to 105, because a walk down from 200 would stay on the tens.
    option_record.cpu_percent = 105;
    for (int expected = 95; expected >= 15; expected -= 10) {
        step_option(6, L);
        EXPECT_EQ(option_record.cpu_percent, expected);
    }
    step_option(6, L);
    EXPECT_EQ(option_record.cpu_percent, 10);
}

// L takes one off even above the valid range, so 7 passes through 6 and 5, which have no text,
// before it reaches 4. The row stays blank meanwhile, but the value still moves.
TEST_F(StepOption, SoundFromSevenStepsDownThroughEmptyRows)
{
    option_record.sound = 7;
    step_option(5, L);
    EXPECT_EQ(option_record.sound, 6);
    EXPECT_EQ(text(5), std::nullopt);
    step_option(5, L);
    EXPECT_EQ(option_record.sound, 5);
    EXPECT_EQ(text(5), std::nullopt);
    step_option(5, L);
    EXPECT_EQ(text(5), std::optional<std::string>("Sound         ON (XA+CD-Audio)"));
}

TEST_F(StepOption, ExtremeValuesFromAFileComeBackIntoRange)
{
    // Values a file can bring in at the ends of int32_t; the sums must not
    // overflow (the sanitizer build checks that), and the rules apply.
    for (int row = 0; row < OPTION_ROWS; row++) {
        // Twelve rows, two extremes and two keys make 48 steps. The loop expects no particular
        // result; it is there to run each row's arithmetic at the limits of the type.
        for (int32_t value : {INT32_MAX, INT32_MIN}) {
            for (uint32_t key : {R, L}) {
                option_record = option_defaults;
                // Fills the record as a run of int32_t values starting at clock_mhz. This depends
                // on clock_mhz being the first field and on there being 14 of them, so a change to
                // option_values has to be followed here.
                int32_t *fields = &option_record.clock_mhz;
                for (int i = 0; i < 14; i++)
                    fields[i] = value;
                step_option(row, key);
            }
        }
    }
    // Adding 10 to INT32_MAX would overflow, so the limit has to be applied without forming that
    // sum; the same holds for INT32_MIN with L.
    option_record.cpu_percent = INT32_MAX;
    step_option(6, R);
    EXPECT_EQ(option_record.cpu_percent, 200);
    option_record.cpu_percent = INT32_MIN;
    step_option(6, L);
    EXPECT_EQ(option_record.cpu_percent, 10);
    // A skip below the range wraps to 9, as a step down from 0 does. Only frame_skip is checked,
    // since alt_fps still holds the extreme value that the loop left in it.
    option_record.frame_skip = INT32_MIN;
    step_option(3, L);
    EXPECT_EQ(option_record.frame_skip, 9);
    // A game fix above the last one wraps to 0 with R, without first adding 1 to INT32_MAX.
    option_record.game_fix = INT32_MAX;
    step_option(11, R);
    EXPECT_EQ(option_record.game_fix, 0);
}

// Covers a key that is neither R nor L on a valid row, then the first row number past the end and
// a negative one with valid keys. One comparison after all three is enough, because each of them
// must leave the record alone.
TEST_F(StepOption, OtherKeysAndRowsChangeNothing)
{
    option_record = option_defaults;
    step_option(0, WIZ_BUTTON_UP);
    step_option(12, R);
    step_option(-1, L);
    EXPECT_EQ(memcmp(&option_record, &option_defaults, sizeof option_record), 0);
}

}  // namespace
