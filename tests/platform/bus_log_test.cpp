// The bus log and the power-on values, which the board compares with the
// shipped program's: the lines written for stores, device and process calls
// and the C library's calls on the card, the final registers, and register
// files read and powered on with.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"
#include "platform/sys.h"
#include "tests/launcher/temp_card.h"

namespace {

// A fresh handheld, and a fresh card as the working directory.
class BusLog : public TempCard {
protected:
    // The base must run first, since it creates root and makes it the working directory. The log
    // lies inside that folder, so the inherited TearDown removes it with the rest.
    void SetUp() override
    {
        TempCard::SetUp();
        folder_ = root.string();
        log_ = folder_ + "/bus.log";
    }

    // Starts logging to log_; a failure reports the simulator's own reason.
    void start()
    {
        std::string error;
        ASSERT_TRUE(sim::start_bus_log(log_, error)) << error;
    }

    // The log's lines, once it is finished.
    std::vector<std::string> lines(bool finals = false) const
    {
        // log_ is an absolute path, so the log is found whatever the working directory is by now.
        // Lines beginning with "final " are dropped unless finals is true, which lets a test
        // compare the calls alone.
        std::ifstream in(log_);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            if (finals || line.rfind("final ", 0) != 0)
                all.push_back(line);
        return all;
    }

    // Each call rewrites the same registers.txt, so a returned path stands for the newest text
    // only.
    std::string register_file(const std::string &text)
    {
        write_file("registers.txt", text);
        return folder_ + "/registers.txt";
    }

    std::string folder_, log_;
};

TEST_F(BusLog, DeviceAndProcessCallsAreLoggedWithTheirArguments)
{
    start();
    // With the capture on, sys_execv returns to the test instead of replacing its process, so the
    // log can be read afterwards.
    sim::set_exec_capture(true);
    int mem = sys_open("/dev/mem", O_RDWR);
    void *window = sys_mmap(nullptr, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem, PHYS_REGISTERS);
    int dsp = sys_open("/dev/dsp", O_WRONLY);
    int value = 16;
    // The log must show the integer behind the pointer, here 16, and not the pointer itself.
    sys_ioctl(dsp, SNDCTL_DSP_SETFMT, &value);
    sys_write(dsp, "\0\0\0\0", 4);
    sys_usleep(100000);
    sys_sync();
    // Stores are logged by their offset into the window and their width in bits, so this one reads
    // "store 0x4070 32 0xff00ffff" wherever the window was mapped.
    reg_write32(window, MLC_L1_PALETTE, 0xFF00FFFF);
    reg_write16(window, DPC_CONTROL, 0x1234);
    reg_read16(window, DPC_CONTROL);          // loads are not logged
    sys_munmap(window, REGISTER_WINDOW_SIZE);
    sys_close(dsp);
    sys_close(mem);
    sys_chdir("/usr/gp2x");
    char name[] = "gp2xmenu";
    char *argv[] = {name, nullptr};
    fflush(stdout);                           // an exec with output still buffered is a guest error
    sys_execv("gp2xmenu", argv);
    sys_usleep(1);                            // after the exec: nothing more

    // Nothing calls finish_bus_log here: the log must be readable as soon as the exec is captured,
    // with the usleep after it absent.
    const std::vector<std::string> expected = {
        "open \"/dev/mem\" O_RDWR",
        "mmap \"/dev/mem\" 0xc0000000 0x20000 PROT_READ|PROT_WRITE MAP_SHARED",
        "open \"/dev/dsp\" O_WRONLY",
        "ioctl \"/dev/dsp\" 0xc0045005 16",
        "write \"/dev/dsp\" 4",
        "usleep 100000",
        "sync",
        "store 0x4070 32 0xff00ffff",
        "store 0x308e 16 0x1234",
        "munmap \"/dev/mem\" 0xc0000000 0x20000",
        "close \"/dev/dsp\"",
        "close \"/dev/mem\"",
        "chdir \"/usr/gp2x\"",
        "execve \"gp2xmenu\" \"gp2xmenu\"",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(BusLog, TheCLibrarysFileCallsOnTheCardAreLoggedAndOthersAreNot)
{
    start();
    // The path is relative to the card, which is the working directory. The mode is logged in
    // octal, and only for an open that creates: the read-only open further down has none in its
    // line.
    int fd = open("conf/a.cfg", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0640);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "1,2", 3), 3);
    struct stat status;
    // The results of several of these calls are ignored because only the lines they leave in the
    // log matter. Calls on a descriptor are logged under the path it was opened with.
    fstat(fd, &status);
    fchmod(fd, 0644);
    fsync(fd);
    EXPECT_EQ(ftruncate(fd, 2), 0);
    close(fd);
    access("conf/a.cfg", W_OK);
    lstat("conf/a.cfg", &status);
    rename("conf/a.cfg", "conf/b.cfg");
    // An absolute path into the card counts as the card's too and is logged as it was spelt. The
    // fdopen leaves no line of its own, and the fclose shows up as a plain close, as closedir does
    // below.
    FILE *file = fdopen(open((folder_ + "/conf/b.cfg").c_str(), O_RDONLY | O_NONBLOCK), "r");
    ASSERT_NE(file, nullptr);
    fclose(file);
    unlink("conf/b.cfg");
    DIR *dir = opendir("conf");
    ASSERT_NE(dir, nullptr);
    closedir(dir);
    // Not the card's: a path outside the working directory, and a
    // descriptor the log never saw opened.
    int outside = open("/dev/null", O_WRONLY);
    EXPECT_EQ(write(outside, "x", 1), 1);
    close(outside);
    sim::finish_bus_log();

    const std::vector<std::string> expected = {
        "open \"conf/a.cfg\" O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW 0640",
        "write \"conf/a.cfg\" 3",
        "fstat \"conf/a.cfg\"",
        "fchmod \"conf/a.cfg\" 0644",
        "fsync \"conf/a.cfg\"",
        "ftruncate \"conf/a.cfg\" 2",
        "close \"conf/a.cfg\"",
        "access \"conf/a.cfg\" W_OK",
        "lstat \"conf/a.cfg\"",
        "rename \"conf/a.cfg\" \"conf/b.cfg\"",
        "open \"" + folder_ + "/conf/b.cfg\" O_RDONLY|O_NONBLOCK",
        "close \"" + folder_ + "/conf/b.cfg\"",
        "unlink \"conf/b.cfg\"",
        "opendir \"conf\"",
        "close \"conf\"",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(BusLog, EndsWithEveryRegistersFinalValueButTheInputsAndTheFrameFlag)
{
    start();
    volatile void *w = sim::map_window();
    reg_write32(w, MLC_L0_ADDRESS, 0x02A00000);
    // The frame flag is set on purpose beside the low bits 0x3, so that the final line can show
    // the flag removed and the rest kept.
    sim::preset(DPC_STATUS, DPC_STATUS_FRAME | 0x3);
    sim::finish_bus_log();
    sim::finish_bus_log();                    // once only
    reg_write32(w, MLC_L0_ADDRESS, 0x02A4B000);   // after the end: not logged

    std::vector<std::string> all = lines(true);
    std::vector<std::string> finals;
    for (const std::string &line : all)
        if (line.rfind("final ", 0) == 0)
            finals.push_back(line);
    // The expected lines come from the registers as they stand now, after the late store. Layer
    // 0's address therefore needs its value from the time of the finish, 0x02A00000, put back in.
    // The whole GPIO block is skipped because the log leaves the inputs out.
    std::vector<std::string> expected;
    for (const sim::RegisterValue &r : sim::registers())
        if (r.offset < GPIO_BASE || r.offset >= GPIO_BASE + GPIO_SIZE)
            expected.push_back(sim::bus::final_line(r.offset, r.width, r.offset == MLC_L0_ADDRESS ? 0x02A00000 : r.value));
    EXPECT_EQ(finals, expected);
    // The list above is built with final_line itself, so a literal line is needed to check that
    // the frame flag is really cleared.
    EXPECT_NE(std::find(finals.begin(), finals.end(), "final 0x308c 16 0x0003"), finals.end());
    EXPECT_EQ(std::find(finals.begin(), finals.end(), "final 0xa058 16 0xffff"), finals.end());
    // The last line of the log is a final one, so neither the second finish nor the late store
    // added anything after them.
    EXPECT_EQ(all.back(), finals.back());
}

// Only the first sync may appear, even with final lines included: a reset stops the log without
// writing the registers' final values.
TEST_F(BusLog, AResetEndsTheLog)
{
    start();
    sys_sync();
    sim::reset();
    sys_sync();
    EXPECT_EQ(lines(true), std::vector<std::string>{"sync"});
}

TEST_F(BusLog, AnUnwritableLogIsRefused)
{
    std::string error;
    EXPECT_FALSE(sim::start_bus_log(folder_ + "/no/such/folder/log", error));
    EXPECT_EQ(error, "No such file or directory");
}

// Comments, also behind a value, and blank lines are skipped, leaving two registers. The layer
// address must be found both in the register and in the latched copy, with no further store to
// bring it over.
TEST_F(BusLog, PowerOnTakesARegisterFileAndTheLayerControllerTakesItsValues)
{
    std::vector<sim::RegisterValue> values;
    std::string error;
    ASSERT_TRUE(sim::read_register_file(register_file("# a comment\n"
                                                   "0x406c 32 0x03125800   # layer 1's page\n"
                                                   "\n"
                                                   "0x308e 16 0x9b05\n"),
                                        values, error))
        << error;
    ASSERT_EQ(values.size(), 2u);
    sim::power_on(values);
    EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), 0x03125800u);
    EXPECT_EQ(sim::peek(DPC_CONTROL), 0x9B05u);
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), 0x03125800u);
}

TEST_F(BusLog, RegisterFilesWithAnythingButKnownRegistersAreRefused)
{
    // Each text breaks one rule, and the message starts with the number of the offending line.
    // 0x20000 is the window's size, so it is the first offset outside; 0x4072 lies inside the
    // 32-bit register at 0x4070 but does not start one; 0x10000 needs 17 bits. A repeated register
    // is reported at its second line.
    const std::pair<const char *, const char *> cases[] = {
        {"0x4070 32\n", "1: expected \"0xOFFSET WIDTH 0xVALUE\""},
        {"0x4070 32 0x1 0x2\n", "1: expected \"0xOFFSET WIDTH 0xVALUE\""},
        {"4070 32 0x1\n", "1: the offset 4070 is not a hex offset into the register window"},
        {"0x20000 32 0x1\n", "1: the offset 0x20000 is not a hex offset into the register window"},
        {"0x4072 32 0x1\n", "1: no register at 0x4072"},
        {"0x308e 32 0x1\n", "1: the register at 0x308e is 16-bit"},
        {"0xa058 16 0x1\n", "1: the GPIO input at 0xa058 follows the buttons"},
        {"0x308e 16 0x10000\n", "1: the value 0x10000 is not a hex number of 16 bits"},
        {"0x4070 32 12\n", "1: the value 12 is not a hex number of 32 bits"},
        {"0x308e 16 0x1\n0x308e 16 0x2\n", "2: the register is given twice"},
    };
    for (const auto &[text, why] : cases) {
        std::vector<sim::RegisterValue> values;
        std::string error;
        EXPECT_FALSE(sim::read_register_file(register_file(text), values, error)) << text;
        EXPECT_EQ(error, why) << text;
    }
    std::vector<sim::RegisterValue> values;
    std::string error;
    // A file that cannot be opened has no line to blame, so the message is the system's reason
    // alone.
    EXPECT_FALSE(sim::read_register_file(folder_ + "/absent", values, error));
    EXPECT_EQ(error, "No such file or directory");
}

// A log that cannot be written in full (a full disk, /dev/full) says so once
// it is finished, with the reason; one written whole says nothing.
TEST_F(BusLog, ALogThatCannotBeWrittenInFullSaysWhy)
{
    std::string error;
    // Opening /dev/full succeeds and only writing to it fails, so the error can't show at the
    // start. The 2000 lines of "sync" with their newlines come to 10,000 bytes.
    ASSERT_TRUE(sim::start_bus_log("/dev/full", error)) << error;
    for (int i = 0; i < 2000; i++)
        sys_sync();
    sim::finish_bus_log();
    EXPECT_FALSE(sim::bus_log_complete(error));
    EXPECT_EQ(error, "No space left on device");
    // A few lines that stay in the buffer fail at the close all the same.
    ASSERT_TRUE(sim::start_bus_log("/dev/full", error)) << error;
    sys_sync();
    sim::finish_bus_log();
    EXPECT_FALSE(sim::bus_log_complete(error));
    EXPECT_EQ(error, "No space left on device");

    // A new log must not inherit the failure of the one before. error still holds the old reason
    // here, so bus_log_complete has to clear it on success.
    start();
    sys_sync();
    sim::finish_bus_log();
    EXPECT_TRUE(sim::bus_log_complete(error)) << error;
    EXPECT_EQ(error, "");
}

// Power-on files are read as scripts are: only a regular file, never
// waiting on a FIFO, and text.
TEST_F(BusLog, RegisterFilesThatAreNoTextFilesAreRefused)
{
    ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0644), 0);
    // The explicit length keeps the text from ending at the embedded NUL. "0x4070" fills columns 1
    // to 6 of the second line, which puts the NUL at column 7.
    std::string nul = register_file(std::string("0x308e 16 0x1\n0x4070\0 32 0x1\n", 30));
    std::string big = folder_ + "/big.txt";
    {
        std::ofstream out(big);
    }
    // Extending the empty file gives it a size one byte over the limit without writing its
    // contents.
    ASSERT_EQ(truncate(big.c_str(), sim::max_input_file_bytes + 1), 0);
    // /dev/null would read as an empty file and /dev/zero would never end, so the kind of file has
    // to be checked and not just its contents.
    const std::pair<std::string, const char *> cases[] = {
        {folder_ + "/fifo", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
        {folder_, "it is a folder"},
        {nul, "2: a NUL byte at column 7 (the file must be text)"},
        {big, "it is larger than 16 MiB"},
    };
    for (const auto &[path, why] : cases) {
        std::vector<sim::RegisterValue> values;
        std::string error;
        EXPECT_FALSE(sim::read_register_file(path, values, error)) << path;
        EXPECT_EQ(error, why) << path;
        // A refused file yields no values at all, even where, as in the NUL case, its first line
        // was valid.
        EXPECT_TRUE(values.empty());
    }
}

TEST(BusRecord, NamesFlagsAndQuotesPathsAsBothSidesWriteThem)
{
    // The flag values are passed in as a table, so the names don't depend on the numbering of the
    // machine that runs the test.
    const sim::bus::OpenFlags arm = {0100, 0200, 0400, 01000, 02000, 04000, 04010000, 010000, 040000, 0100000,
                                     02000000, 0400000};
    // O_SYNC's bits, 04010000, include O_DSYNC's 010000, and only the wider name may be printed.
    // 0400000, the table's last entry, is left out of the text.
    EXPECT_EQ(sim::bus::open_flags(0400000 | 04010000 | 01, arm), "O_WRONLY|O_SYNC");
    EXPECT_EQ(sim::bus::open_flags(010000 | 02, arm), "O_RDWR|O_DSYNC");
    // Bits without a name are kept as a hex remainder, so no flag is lost; an access mode of 0 is
    // written as O_RDONLY.
    EXPECT_EQ(sim::bus::open_flags(0x40000000, arm), "O_RDONLY|0x40000000");
    EXPECT_EQ(sim::bus::protection(0), "PROT_NONE");
    EXPECT_EQ(sim::bus::mapping_flags(0x22), "MAP_PRIVATE|MAP_ANONYMOUS");
    EXPECT_EQ(sim::bus::access_mode(0), "F_OK");
    EXPECT_EQ(sim::bus::access_mode(6), "R_OK|W_OK");
    // Quotes and backslashes get a backslash, while the newline and the non-ASCII byte become \x
    // and two hex digits, which keeps every path on one line of the log.
    EXPECT_EQ(sim::bus::quoted("Moon \"Garden\"\\\n\xe9.iso"), "\"Moon \\\"Garden\\\"\\\\\\x0a\\xe9.iso\"");
    EXPECT_EQ(sim::bus::store_line(DPC_CONTROL, 16, 0x1B), "store 0x308e 16 0x001b");
    // final_line clears the frame flag itself: 0x0403 loses 0x0400 and is written as 0x0003,
    // padded to the four digits of a 16-bit register.
    EXPECT_EQ(sim::bus::final_line(DPC_STATUS, 16, 0x0403), "final 0x308c 16 0x0003");
}

}  // namespace
