// The configuration file: its path, reading it into the option record, and
// writing it without ever losing the old file.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "tests/launcher/record_text.h"
#include "tests/launcher/temp_card.h"

namespace {

using ConfigFile = TempCard;

// The folder in front goes, but the extension stays inside the new name, so a Game.bin and a
// Game.exe would get separate files.
TEST(ConfigPath, StripsThePrefixAndKeepsTheSuffix)
{
    EXPECT_STREQ(config_path("isos/Game.bin"), "conf/Game.bin.cfg");
    EXPECT_STREQ(config_path("exec/Demo.exe"), "conf/Demo.exe.cfg");
}

TEST(ConfigPath, APathThatDoesNotFitIsRefused)
{
    std::string fits = "isos/" + std::string(246, 'a');   // 5 + 246 + 4 = 255 characters
    std::string too_long = "isos/" + std::string(247, 'a');
    // Checked with ASSERT because strlen on the next line would crash on null. One more character
    // in the name makes 5 + 247 + 4 = 256, and the result is null instead of a shortened path,
    // which could name another game's file.
    ASSERT_NE(config_path(fits.c_str()), nullptr);
    EXPECT_EQ(strlen(config_path(fits.c_str())), 255u);
    EXPECT_EQ(config_path(too_long.c_str()), nullptr);
}

// One file text and the record it must lead to. The name also becomes part of the test's name.
struct LoadCase {
    const char *name;
    const char *file;       // null: no file
    const char *expected;   // the record afterwards, starting from the defaults
};

class LoadCases : public TempCard, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadCases, ReadsWhatFitsTheFormat)
{
    // A null text and an empty one are different cases: the first leaves the path without a file,
    // the second creates a file of no bytes.
    if (GetParam().file != nullptr)
        write_file("conf/Game.bin.cfg", GetParam().file);
    load_options("isos/Game.bin");
    EXPECT_EQ(record_text(), GetParam().expected);
}

// Fields that the text does not reach keep their defaults. For example "533,0,x,9" sets the first
// two fields, stops at the x and never gets to the 9, so the third stays 0 and the fourth stays 2.
// Values are stored as read, with no range check: 99 and -5 come back unchanged.
const LoadCase load_cases[] = {
    {"missing", nullptr, "700,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    {"empty", "", "700,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    {"complete", "800,0,1,5,2,4,150,8,1,2,1,3,1,1", "800,0,1,5,2,4,150,8,1,2,1,3,1,1"},
    {"twelve_values", "800,0,1,5,2,4,150,8,1,2,1,3", "800,0,1,5,2,4,150,8,1,2,1,3,0,0"},
    {"negative_and_out_of_range", "-5,7,-1,99,3,7,105,-2,0,9,3,6,2,5", "-5,7,-1,99,3,7,105,-2,0,9,3,6,2,5"},
    {"stops_at_garbage", "533,0,x,9", "533,0,0,2,0,2,100,4,0,0,0,0,0,0"},
    {"text_after_the_last_ignored", "800,0,1,5,2,4,150,8,1,2,1,3,1,1,77,junk\n", "800,0,1,5,2,4,150,8,1,2,1,3,1,1"},
    {"trailing_line_feed", "760,1,0,2,0,2,100,4,0,0,0,0,0,0\n", "760,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    {"binary_garbage", "\x01\xff\x80,,\0\0", "700,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    // What %d takes: white space before a number, a sign; nothing between a
    // number and its comma.
    {"white_space_and_signs", " 800,\n+0,\t-1,5", "800,0,-1,5,0,2,100,4,0,0,0,0,0,0"},
    {"space_before_a_comma_stops", "800 ,0", "800,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    {"sign_without_digits_stops", "800,-,0", "800,1,0,2,0,2,100,4,0,0,0,0,0,0"},
    // Numbers beyond 32 bits saturate on every build, as a 32-bit C library
    // reads them; they never wrap into range.
    {"beyond_32_bits_saturate", "4294967996,-4294967996,99999999999999999999999,2147483648,-2147483649",
     "2147483647,-2147483648,2147483647,2147483647,-2147483648,2,100,4,0,0,0,0,0,0"},
    {"leading_zeros", "000000000000000000000700,01", "700,1,0,2,0,2,100,4,0,0,0,0,0,0"},
};

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique,
// so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Files, LoadCases, ::testing::ValuesIn(load_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Numbers and white space of any length read as a stream reader reads them,
// however small the reader's own buffer is.
TEST_F(ConfigFile, LongNumbersAndLongWhiteSpaceReadAsWhole)
{
    const std::string zeros(100000, '0');
    const std::string nines(100000, '9');
    const std::string blanks(1000000, ' ');
    // The texts are joined at run time, hence std::string here where LoadCase has a plain pointer.
    // In the last case the zeros, "14" and the nines form one number with no comma inside, so the
    // fourteenth field saturates instead of becoming 14.
    const struct {
        const char *name;
        std::string file;
        const char *expected;
    } cases[] = {
        {"white_space_before_the_first", blanks + "\n\t800,0", "800,0,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"white_space_before_a_later_one", "800," + blanks + "5,\n\n" + blanks + "\v\f\r7",
         "800,5,7,2,0,2,100,4,0,0,0,0,0,0"},
        {"leading_zeros", zeros + "750," + zeros + "1", "750,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"only_zeros", zeros + ",-" + zeros + ",+" + zeros, "0,0,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"signed_after_zeros", "-" + zeros + "5,+" + zeros + "6", "-5,6,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"many_digits_saturate", nines + ",-" + nines + "," + zeros + nines + ",3",
         "2147483647,-2147483648,2147483647,3,0,2,100,4,0,0,0,0,0,0"},
        // The reader keeps 20 significant digits; 11 already saturate.
        {"twenty_and_twenty_one_digits", "12345678901234567890,-123456789012345678901,2147483647,-2147483648,"
                                         "2147483648,-2147483649,10000000000,0000002147483647",
         "2147483647,-2147483648,2147483647,-2147483648,2147483647,-2147483648,2147483647,2147483647,0,0,0,0,0,0"},
        {"long_number_then_garbage", nines + "x,5", "2147483647,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"long_number_then_space_before_a_comma", zeros + "9 ,5", "9,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"sign_then_long_white_space_stops", "-" + blanks + "5", "700,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"long_tail_after_the_fourteenth", "1,2,3,4,5,6,7,8,9,10,11,12,13," + zeros + "14" + nines + blanks + "junk",
         "1,2,3,4,5,6,7,8,9,10,11,12,13,2147483647"},
    };
    for (const auto &c : cases) {
        // All cases share one test and a load changes only the fields it reads, so without this
        // reset values from the case before would show through.
        option_record = option_defaults;
        write_file("conf/Game.bin.cfg", c.file);
        load_options("isos/Game.bin");
        EXPECT_EQ(record_text(), c.expected) << c.name;
    }
}

TEST_F(ConfigFile, AMissingFileKeepsWhateverTheRecordHeld)
{
    // Differs from the default of 700, so a load that fell back to the defaults would be noticed.
    // A caller who wants defaults for a game without a file must set them before loading.
    option_record.clock_mhz = 900;
    option_record.sound = 0;
    load_options("isos/Other.iso");
    EXPECT_EQ(option_record.clock_mhz, 900);
    EXPECT_EQ(option_record.sound, 0);
}

TEST_F(ConfigFile, ADirectoryInPlaceOfTheFileChangesNothing)
{
    // On Linux a directory can be opened for reading and fails only at the read, so a successful
    // open alone does not prove there is a file.
    std::filesystem::create_directory(root / "conf/Game.bin.cfg");
    load_options("isos/Game.bin");
    EXPECT_EQ(record_text(), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
}

// Opening a FIFO for reading would wait for a writer for good; it counts as
// missing, as a directory does, even while a writer holds it with values in.
TEST_F(ConfigFile, AFifoInPlaceOfTheFileChangesNothingAndNeverBlocks)
{
    const std::filesystem::path fifo = root / "conf/Game.bin.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    option_record.clock_mhz = 900;
    // The statement runs in a child process, so the alarm ends that child and not the test program
    // if the load blocks. The child's record is out of the parent's sight, so it is printed to
    // stderr and matched there.
    EXPECT_EXIT(
        {
            alarm(20);
            load_options("isos/Game.bin");
            fprintf(stderr, "without a writer: %s\n", record_text().c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "without a writer: 900,1,0,2,0,2,100,4,0,0,0,0,0,0\n");
    // Opening for both reading and writing does not wait for a peer on Linux, whereas a
    // non-blocking open for writing alone fails while nobody reads. The descriptor stays open
    // across the next check, which keeps the five bytes in the FIFO; a load that read them would
    // show 800,0 instead of 900,1.
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "800,0", 5), 5);
    EXPECT_EXIT(
        {
            alarm(20);
            load_options("isos/Game.bin");
            fprintf(stderr, "with a writer: %s\n", record_text().c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "with a writer: 900,1,0,2,0,2,100,4,0,0,0,0,0,0\n");
    close(writer);
}

TEST_F(ConfigFile, SavesTheDefaultsAsFourteenNumbersWithoutALineEnd)
{
    save_options("isos/Game.bin");
    EXPECT_EQ(read_file("conf/Game.bin.cfg"), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigFile, SaveReplacesTheOldFileAndRoundTrips)
{
    // This text has 60 characters and the new one 49, so writing over it without cutting it would
    // leave the end of the tail behind.
    write_file("conf/Demo.exe.cfg", "700,1,0,2,0,2,100,4,0,0,0,0,0,0,and a long tail that must go");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. Both
    // extremes are used to show that the longest numbers survive saving and loading.
    option_record = {-2147483647 - 1, 5, 1, 9, 2, 4, 200, 16, 1, 2, 2, 5, 1, 2147483647};
    save_options("exec/Demo.exe");
    EXPECT_EQ(read_file("conf/Demo.exe.cfg"), "-2147483648,5,1,9,2,4,200,16,1,2,2,5,1,2147483647");
    option_values saved = option_record;
    // Without this the comparison below would pass even if the load did nothing.
    option_record = option_defaults;
    load_options("exec/Demo.exe");
    EXPECT_EQ(memcmp(&saved, &option_record, sizeof saved), 0);
}

TEST_F(ConfigFile, AFullCardLeavesTheOldFileAsItWas)
{
    write_file("conf/Game.bin.cfg", "533,1,0,2,0,2,100,4,0,0,0,0,0,0");
    option_record.clock_mhz = 900;
    // A child whose every file write fails, as on a card with no room left.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would kill the child at the first write past the limit;
        // ignored, it lets the write fail with an error that the save has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // A limit of zero stops writes to existing files too, yet still allows cutting them, so a
        // save that emptied the old file first would lose it.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        save_options("isos/Game.bin");
        // Leaves without running exit handlers or the fixture's teardown, which belong to the
        // parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("conf/Game.bin.cfg"), "533,1,0,2,0,2,100,4,0,0,0,0,0,0");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigFile, ALinkPlantedAtTheTemporaryNameIsNeverFollowed)
{
    // Lies beside the card folder, not in it, so the test removes it itself. Its name is built
    // from the card's own.
    std::filesystem::path outside = root.parent_path() / (root.filename().string() + "-outside");
    {
        std::ofstream out(outside, std::ios::binary);
        out << "keep me";
    }
    // The name is the one a save in this process uses, so the save below is certain to meet the
    // link.
    std::filesystem::create_symlink(outside, root / config_temporary_path());
    save_options("isos/Game.bin");
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    std::filesystem::remove(outside);
    // Renaming the link into place would also spare the outside file, but would leave the
    // configuration as a link.
    EXPECT_FALSE(std::filesystem::is_symlink(root / "conf/Game.bin.cfg"));
    EXPECT_EQ(read_file("conf/Game.bin.cfg"), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigFile, WithoutConfWritesNothingAnywhere)
{
    std::filesystem::remove(root / "conf");
    save_options("isos/Game.bin");
    EXPECT_FALSE(exists("conf"));
    // Counting the root's entries also catches a file written under an unexpected name.
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(root)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 3);  // isos, exec, save
}

TEST_F(ConfigFile, ADirectoryInPlaceOfTheFileIsLeftAndNoTemporaryStays)
{
    std::filesystem::create_directory(root / "conf/Game.bin.cfg");
    // With something inside, the directory can be neither replaced by a rename nor removed by a
    // plain rmdir, and the content shows whether it was touched.
    write_file("conf/Game.bin.cfg/keep", "x");
    save_options("isos/Game.bin");
    EXPECT_TRUE(std::filesystem::is_directory(root / "conf/Game.bin.cfg"));
    EXPECT_EQ(read_file("conf/Game.bin.cfg/keep"), "x");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigFile, NamesWithOddBytesGetTheirOwnFile)
{
    // Holds a byte that is not valid UTF-8, a line feed and two printf conversions. If the name
    // were ever used as a format string, %s and %n would be acted on instead of copied.
    const std::string name = "W\xe9ird %s %n\nname.bin";
    save_options(("isos/" + name).c_str());
    EXPECT_EQ(read_file("conf/" + name + ".cfg"), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
}

}  // namespace
