// The emulator's argument vector, its echo on standard output, and the exec
// that follows the device layer's shut-down.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

// The option record starts as the defaults in every test.
class EmulatorArguments : public FreshHandheld {};

// Copies the null-terminated argument array into strings, so what a test compares no longer
// depends on the launcher's storage, which the next call builds anew. A null result, as for a path
// that is too long, comes back as an empty vector; tests that index from the end therefore check
// the size first.
std::vector<std::string> vector_for(const char *game_path)
{
    std::vector<std::string> args;
    char *const *argv = emulator_arguments("korvalen", game_path);
    if (argv == nullptr)
        return args;
    for (int i = 0; argv[i] != nullptr; i++)
        args.push_back(argv[i]);
    return args;
}

// The save path drops the game's folder but keeps its extension: isos/Game.bin gives
// save/Game.bin.sav. A CPU percentage of 100 appears as the factor 1.000000, and frame_limit at 0
// adds no argument.
TEST_F(EmulatorArguments, DefaultsForADiscImage)
{
    option_record = option_defaults;
    const std::vector<std::string> expected = {
        "korvalen", "-clock",   "700",          "-ramtweaks", "-skip", "2",          "-xa",
        "-adjust",  "1.000000", "-bias",        "4",          "-frontend", "korvalen.gpe", "-iso",
        "isos/Game.bin", "-savestate", "save/Game.bin.sav"};
    EXPECT_EQ(vector_for("isos/Game.bin"), expected);
}

TEST_F(EmulatorArguments, AnExecutableIsPassedWithFile)
{
    std::vector<std::string> args = vector_for("exec/Demo.exe");
    // Stepping back four from the end of a shorter vector would be undefined, and a null result
    // gives an empty one.
    ASSERT_GE(args.size(), 4u);
    const std::vector<std::string> tail(args.end() - 4, args.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-file", "exec/Demo.exe", "-savestate", "save/Demo.exe.sav"}));
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold just letters, digits and underscores; set changes a record that already holds the defaults.
struct ArgumentCase {
    const char *name;
    std::function<void(option_values &)> set;
    std::vector<std::string> expected;   // the whole vector for isos/G.iso
};

class ArgumentCases : public FreshHandheld, public ::testing::WithParamInterface<ArgumentCase> {};

// Restoring the defaults first lets each case state just its differences. Comparing whole vectors
// catches a wrong order or an unexpected extra switch as well as a missing one.
TEST_P(ArgumentCases, FollowTheOptionRecordInOrder)
{
    option_record = option_defaults;
    GetParam().set(option_record);
    EXPECT_EQ(vector_for("isos/G.iso"), GetParam().expected);
}

// Separate assignments in the body with semicolons: a comma outside parentheses would split it
// into a second macro argument.
#define SET(body) [](option_values &o) { body; }

// This vector and frontend must stay defined above argument_cases, whose initialiser reads them at
// start-up; objects in one source file are initialised in the order they are defined.
const std::vector<std::string> head = {"korvalen", "-clock", "700"};

// Takes the first vector by value, so extending it leaves the shared head unchanged and calls can
// be nested.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> frontend = {"-frontend", "korvalen.gpe", "-iso", "isos/G.iso", "-savestate",
                                           "save/G.iso.sav"};

// Choices and numbers are treated differently out of range. A choice without a matching switch
// adds nothing, as with sound 7 or game_fix 6, while a number is passed unclamped: clock -5 stays
// "-5" and bias 99 stays "99". The expected lists also fix the order, for example -xa before -cdda
// for sound 4, and -autosavestate after the save path.
const ArgumentCase argument_cases[] = {
    {"framelimit_follows_clock", SET(o.ram_tweaks = 0; o.frame_limit = 1),
     join(join(head, {"-framelimit", "1", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"sound_silent_only", SET(o.sound = 0),
     join(join(head, {"-ramtweaks", "-skip", "2", "-silent", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"sound_basic_none", SET(o.sound = 1),
     join(join(head, {"-ramtweaks", "-skip", "2", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"sound_cdda", SET(o.sound = 3),
     join(join(head, {"-ramtweaks", "-skip", "2", "-cdda", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"sound_xa_then_cdda", SET(o.sound = 4),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-cdda", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"sound_out_of_range_none", SET(o.sound = 7),
     join(join(head, {"-ramtweaks", "-skip", "2", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"interlace_simple", SET(o.interlace = 1),
     join(join(head, {"-ramtweaks", "-skip", "2", "-interlace", "-xa", "-adjust", "1.000000", "-bias", "4"}),
          frontend)},
    {"interlace_progressive_skip_0", SET(o.interlace = 2; o.frame_skip = 0),
     join(join(head, {"-ramtweaks", "-skip", "0", "-progressive", "-xa", "-adjust", "1.000000", "-bias", "4"}),
          frontend)},
    {"interpreter_pal_secure", SET(o.cpu_core = 2; o.interpreter = 1; o.cpu_type = 1),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-interpreter",
                      "-pal", "-secure_writes"}),
          frontend)},
    {"ntsc_bios", SET(o.cpu_core = 1; o.cpu_type = 2),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-ntsc", "-bios"}),
          frontend)},
    {"fix_sio", SET(o.game_fix = 1),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-sioirq"}), frontend)},
    {"fix_spu", SET(o.game_fix = 2),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-spuirq"}), frontend)},
    {"fix_rcnt", SET(o.game_fix = 3),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-rcntfix"}), frontend)},
    {"fix_vsync", SET(o.game_fix = 4),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-vsyncwa"}), frontend)},
    {"fix_abbey_alt_fps", SET(o.game_fix = 5; o.alt_fps = 1),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4", "-abbey", "-alt_fps"}),
          frontend)},
    {"out_of_range_add_nothing", SET(o.interlace = 9; o.cpu_type = -1; o.cpu_core = 3; o.game_fix = 6),
     join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4"}), frontend)},
    {"numbers_as_they_stand", SET(o.clock_mhz = -5; o.frame_skip = 42; o.cpu_bias = 99; o.cpu_percent = 150),
     join({"korvalen", "-clock", "-5", "-ramtweaks", "-skip", "42", "-xa", "-adjust", "1.500000", "-bias", "99"},
          frontend)},
    {"auto_save_last", SET(o.auto_save = 1),
     join(join(join(head, {"-ramtweaks", "-skip", "2", "-xa", "-adjust", "1.000000", "-bias", "4"}), frontend),
          {"-autosavestate"})},
};

INSTANTIATE_TEST_SUITE_P(Options, ArgumentCases, ::testing::ValuesIn(argument_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The percentage is multiplied by 0.01 as a float and printed with six decimals, so 150 gives
// 1.500000. Zero and negative values go through unclamped: -30 gives -0.300000.
TEST_F(EmulatorArguments, AdjustIsASinglePrecisionProduct)
{
    struct {
        int32_t percent;
        const char *text;
    } cases[] = {
        {100, "1.000000"},
        {10, "0.100000"},
        {150, "1.500000"},
        {200, "2.000000"},
        {0, "0.000000"},
        {-30, "-0.300000"},
        // 123456789 is 123456792 in single precision; times the float
        // nearest 0.01 that rounds to 1234567.875 (double would give .89).
        {123456789, "1234567.875000"},
    };
    for (const auto &c : cases) {
        option_record.cpu_percent = c.percent;
        std::vector<std::string> args = vector_for("isos/G.bin");
        auto adjust = std::find(args.begin(), args.end(), "-adjust");
        ASSERT_NE(adjust, args.end());
        EXPECT_EQ(*(adjust + 1), c.text) << c.percent;
    }
}

TEST_F(EmulatorArguments, OddNamesArePassedExactly)
{
    // The name mixes a byte that is not valid UTF-8, format specifiers, a space and a newline.
    // Passing it through a format string or splitting it at white space would change it.
    const std::string name = "caf\xe9 100% %s\nx.bin";
    std::vector<std::string> args = vector_for(("isos/" + name).c_str());
    ASSERT_GE(args.size(), 3u);
    // With automatic saving off, the vector ends in the game path, -savestate and the save path,
    // which puts the game path third from the end.
    EXPECT_EQ(args[args.size() - 3], "isos/" + name);
    EXPECT_EQ(args.back(), "save/" + name + ".sav");
}

TEST_F(EmulatorArguments, AtMostTwentySevenArguments)
{
    // Every optional switch is on, and sound 4 adds two. The total of 27 includes the program
    // name, and counts an option and its value separately, but leaves out the terminating null.
    option_record = {700, 1, 1, 2, 1, 4, 100, 4, 1, 1, 1, 1, 1, 1};
    std::vector<std::string> args = vector_for("isos/G.bin");
    EXPECT_EQ(args.size(), 27u);
}

// The vector is built anew at each call: a switch of the call before (here
// automatic saving, the last switch) never stays behind the new end.
TEST_F(EmulatorArguments, ASecondCallEndsItsOwnVectorWithoutAStaleSwitch)
{
    option_record = option_defaults;
    option_record.auto_save = 1;
    char *const *first = emulator_arguments("korvalen", "isos/G.bin");
    ASSERT_NE(first, nullptr);
    // The count leaves out the terminating null, so it is also the null's index. It is copied here
    // because the next call overwrites the shared command.
    int with = emulator_command.count;
    EXPECT_STREQ(first[with - 1], "-autosavestate");
    EXPECT_EQ(first[with], nullptr);

    option_record.auto_save = 0;
    char *const *second = emulator_arguments("korvalen", "isos/G.bin");
    ASSERT_NE(second, nullptr);
    int without = emulator_command.count;
    EXPECT_EQ(without, with - 1);
    EXPECT_STREQ(second[without - 1], "save/G.bin.sav");
    EXPECT_EQ(second[without], nullptr);
    std::vector<std::string> args = vector_for("isos/G.bin");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-autosavestate"), 0);
    EXPECT_EQ(args.back(), "save/G.bin.sav");
}

using Launch = FreshHandheld;

// A game whose save-state path does not fit its buffer: no vector, and the
// launch shuts the device layer down and fails without an exec or an echo.
TEST_F(Launch, ASavePathTooLongForItsBufferGivesNoVectorAndNoExec)
{
    option_record = option_defaults;
    // "save/" + name + ".sav" is SAVE_PATH_BYTES long: one byte too many.
    const std::string game = "isos/" + std::string(SAVE_PATH_BYTES - 9, 'g');
    // Nine characters go to "save/" and ".sav", so this name gives a path of SAVE_PATH_BYTES - 1
    // characters and leaves one byte for the terminating null.
    const std::string fits = "isos/" + std::string(SAVE_PATH_BYTES - 10, 'g');
    EXPECT_NE(emulator_arguments(emulator_name, fits.c_str()), nullptr);
    EXPECT_EQ(emulator_arguments(emulator_name, game.c_str()), nullptr);

    sim::set_exec_capture(true);
    // Starting the device layer opens the window and devices; without it, the checks below that
    // they are closed would prove nothing.
    ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0);
    // Cleared so that an error left by an earlier call cannot satisfy the check.
    errno = 0;
    std::string out = stdout_of([&] { launch_emulator(emulator_name, game.c_str()); });
    int error = errno;
    EXPECT_EQ(error, ENAMETOOLONG);
    EXPECT_TRUE(sim::execs().empty());
    // The shut-down may print text of its own, so the test looks for the echoed command and does
    // not demand empty output.
    EXPECT_EQ(out.find("korvalen -clock"), std::string::npos) << out;
    EXPECT_FALSE(sim::window_mapped());
    EXPECT_TRUE(sim::open_devices().empty());
}

// A captured exec is recorded and fails with ENOEXEC, so launch_emulator returns and its effects
// can be examined in this process.
TEST_F(Launch, EchoesTheLineThenShutsDownThenExecs)
{
    option_record = option_defaults;
    sim::set_exec_capture(true);
    ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0);
    std::string out = stdout_of([] { launch_emulator(emulator_name, "isos/Game.bin"); });
    // Saved at once, since the library calls that follow may change errno.
    int error = errno;
    // The line comes first, whole, before the shut-down says anything.
    const std::string line = "korvalen -clock 700 -ramtweaks -skip 2 -xa -adjust 1.000000 -bias 4 -frontend "
                             "korvalen.gpe -iso isos/Game.bin -savestate save/Game.bin.sav \n";
    // Comparing just the start of the output proves that the echo comes first, while allowing
    // shut-down messages after it. Each argument is followed by a space, including the last one
    // before the newline.
    EXPECT_EQ(out.substr(0, line.size()), line) << out;
    // Stops the test here if nothing was recorded, because the next lines index the first entry.
    ASSERT_EQ(sim::execs().size(), 1u);
    EXPECT_EQ(sim::execs()[0].path, "korvalen");
    EXPECT_EQ(sim::execs()[0].argv.front(), "korvalen");
    EXPECT_EQ(sim::execs()[0].argv.back(), "save/Game.bin.sav");
    EXPECT_FALSE(sim::window_mapped());
    EXPECT_TRUE(sim::open_devices().empty());
    EXPECT_EQ(error, ENOEXEC);
}

}  // namespace
