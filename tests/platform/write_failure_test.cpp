// An output whose writes fail for another reason than a full disk: a file
// that may not grow (a memory file sealed against writes). The bus log and
// the WAV copy name the system's own reason.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"

namespace {

class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        fd = memfd_create("korvalen-sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW), 0);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void TearDown() override
    {
        sim::reset();
        close(fd);
    }
    int fd = -1;
    std::string path;
};

TEST_F(WriteFailure, TheBusLogSaysWhyItsWritesFailed)
{
    std::string error;
    ASSERT_TRUE(sim::start_bus_log(path, error)) << error;
    sys_sync();
    sim::finish_bus_log();
    EXPECT_FALSE(sim::bus_log_complete(error));
    EXPECT_EQ(error, "Operation not permitted");
    // The next log starts afresh.
    ASSERT_TRUE(sim::start_bus_log("/dev/null", error)) << error;
    sim::finish_bus_log();
    EXPECT_TRUE(sim::bus_log_complete(error));
    EXPECT_EQ(error, "");
}

TEST_F(WriteFailure, TheSoundFileSaysWhyItsWritesFailed)
{
    int dsp = sys_open("/dev/dsp", O_WRONLY);
    ASSERT_GE(dsp, 0);
    std::vector<uint8_t> bytes(100000, 0x80);   // more than the C library buffers
    ASSERT_EQ(sys_write(dsp, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    std::string error;
    EXPECT_FALSE(sim::write_wav(path, error));
    EXPECT_EQ(error, "Operation not permitted");
    error.clear();
    bytes.resize(10);   // a few bytes, which fail at the close
    sim::reset();
    dsp = sys_open("/dev/dsp", O_WRONLY);
    ASSERT_EQ(sys_write(dsp, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    EXPECT_FALSE(sim::write_wav(path, error));
    EXPECT_EQ(error, "Operation not permitted");
    sys_close(dsp);
}

}  // namespace
