// What the simulated device files answer where a program strays from the
// system's own path: a munmap of part of a mapping of /dev/mem, the sound
// device's requests and a WAV copy it cannot save, and the calls on a
// descriptor that is no device's.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"

namespace {

class DeviceAnswers : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }

    static std::vector<std::string> errors()
    {
        std::vector<std::string> texts;
        for (const sim::GuestError &error : sim::guest_errors())
            texts.push_back(sim::describe(error));
        return texts;
    }
};

// The handheld would unmap the pages asked for alone, and the next access
// there would fault; the model keeps a mapping of /dev/mem whole, so it
// refuses and records a guest error, and the mapping goes on working.
TEST_F(DeviceAnswers, PartOfAMappingOfMemoryIsRefusedAndStaysMapped)
{
    struct Mapping {
        const char *what;
        off_t physical;
        size_t length;
    } mappings[] = {{"the register window", PHYS_REGISTERS, REGISTER_WINDOW_SIZE},
                    {"the reserved region", PHYS_REGION, REGION_SIZE}};
    struct Part {
        size_t from;
        size_t length;   // 0: to the end of the mapping
    } parts[] = {{0x1000, 0x1000}, {0, 0x1000}, {0x1000, 0}};
    for (const Mapping &m : mappings)
        for (const Part &p : parts) {
            sim::reset();
            int fd = sys_open("/dev/mem", O_RDWR);
            ASSERT_GE(fd, 0);
            uint8_t *mapping = (uint8_t *)sys_mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                                   m.physical);
            ASSERT_NE((void *)mapping, MAP_FAILED) << m.what;
            size_t length = p.length != 0 ? p.length : m.length - p.from;
            errno = 0;
            EXPECT_EQ(sys_munmap(mapping + p.from, length), -1) << m.what << " +" << p.from;
            EXPECT_EQ(errno, EINVAL);
            char at[64];
            snprintf(at, sizeof at, "munmap of 0x%zx bytes at 0x%llx, part of ", length,
                     (unsigned long long)m.physical + p.from);
            EXPECT_EQ(errors(), std::vector<std::string>{std::string(at) + m.what +
                                                         ": the model unmaps a mapping of /dev/mem only whole; "
                                                         "refused"});
            // Still mapped: the window answers, the region keeps its bytes.
            if (m.physical == PHYS_REGISTERS) {
                EXPECT_TRUE(sim::window_mapped());
                reg_write16(mapping, DPC_HTOTAL, 0x123);
                EXPECT_EQ(reg_read16(mapping, DPC_HTOTAL), 0x123);
            } else {
                mapping[m.length - 1] = 0x5A;
                EXPECT_EQ(sim::region()[m.length - 1], 0x5A);
            }
            EXPECT_EQ(sys_munmap(mapping, m.length), 0);
            EXPECT_EQ(sim::guest_errors().size(), 1u);
            if (m.physical == PHYS_REGISTERS) {
                EXPECT_FALSE(sim::window_mapped());
            }
            sys_close(fd);
        }
}

// Other memory is the program's own: the model passes its munmap on.
TEST_F(DeviceAnswers, AnUnmapOfOtherMemoryIsTheSystemsOwn)
{
    long page = sysconf(_SC_PAGESIZE);
    void *memory = mmap(nullptr, (size_t)page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_EQ(sys_munmap((uint8_t *)memory + page, (size_t)page), 0);
    errno = 0;
    EXPECT_EQ(sys_munmap((uint8_t *)memory + 1, (size_t)page), -1);   // not page-aligned: the system refuses
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sys_munmap(memory, (size_t)page), 0);
    EXPECT_TRUE(sim::guest_errors().empty());
}

// The sound device takes each setting as asked and answers 0, as the
// handheld's driver does; a request it does not know fails with EINVAL. The
// frame buffer and the mixer take every request.
TEST_F(DeviceAnswers, TheSoundDeviceTakesItsSettingsAndAnswersZero)
{
    int dsp = sys_open("/dev/dsp", O_WRONLY);
    int mixer = sys_open("/dev/mixer", O_WRONLY);
    int fb = sys_open("/dev/fb0", O_RDWR);
    ASSERT_GE(dsp, 0);
    ASSERT_GE(mixer, 0);
    ASSERT_GE(fb, 0);
    EXPECT_EQ(sim::dsp_settings().format, AFMT_U8);
    EXPECT_EQ(sim::dsp_settings().channels, 1);
    EXPECT_EQ(sim::dsp_settings().rate, 8000);
    int format = AFMT_S16_LE, stereo = 1, rate = 22050;
    EXPECT_EQ(sys_ioctl(dsp, SNDCTL_DSP_SETFMT, &format), 0);
    EXPECT_EQ(sys_ioctl(dsp, SNDCTL_DSP_STEREO, &stereo), 0);
    EXPECT_EQ(sys_ioctl(dsp, SNDCTL_DSP_SPEED, &rate), 0);
    EXPECT_EQ(sys_ioctl(dsp, SNDCTL_DSP_SYNC, nullptr), 0);
    sim::DspSettings now = sim::dsp_settings();
    EXPECT_EQ(now.format, AFMT_S16_LE);
    EXPECT_EQ(now.channels, 2);
    EXPECT_EQ(now.rate, 22050);
    int size = 0;
    errno = 0;
    EXPECT_EQ(sys_ioctl(dsp, SNDCTL_DSP_GETBLKSIZE, &size), -1);
    EXPECT_EQ(errno, EINVAL);
    int volume = 0x3232;
    EXPECT_EQ(sys_ioctl(mixer, SOUND_MIXER_WRITE_PCM, &volume), 0);
    EXPECT_EQ(sys_ioctl(fb, 0x4680, nullptr), 0);
    // Only the sound device takes bytes.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(sys_write(dsp, bytes, sizeof bytes), 4);
    errno = 0;
    EXPECT_EQ(sys_write(fb, bytes, sizeof bytes), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sim::played(), std::vector<uint8_t>(bytes, bytes + 4));
    ASSERT_EQ(sim::requests().size(), 7u);
    EXPECT_EQ(sim::requests()[2].words, std::vector<int32_t>{22050});
    EXPECT_EQ(sim::requests()[5].device, "/dev/mixer");
    EXPECT_EQ(sim::requests()[5].words, std::vector<int32_t>{0x3232});
    sys_close(mixer);
    sys_close(dsp);
    sys_close(fb);
    EXPECT_TRUE(sim::guest_errors().empty());
}

// A descriptor of the model's that is closed, or was never opened, is no
// device's: every call on it fails with EBADF, and nothing is recorded.
TEST_F(DeviceAnswers, CallsOnADescriptorThatIsNoLongerOpenFailWithEbadf)
{
    int dsp = sys_open("/dev/dsp", O_WRONLY);
    ASSERT_GE(dsp, 0);
    ASSERT_EQ(sys_close(dsp), 0);
    int rate = 8000;
    const uint8_t byte = 0x80;
    struct Call {
        const char *name;
        int result;
    } calls[] = {
        {"close", sys_close(dsp)},
        {"ioctl", sys_ioctl(dsp, SNDCTL_DSP_SPEED, &rate)},
        {"write", (int)sys_write(dsp, &byte, 1)},
        {"mmap", sys_mmap(nullptr, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, dsp, PHYS_REGISTERS) ==
                         MAP_FAILED
                     ? -1
                     : 0},
    };
    for (const Call &call : calls)
        EXPECT_EQ(call.result, -1) << call.name;
    // Each says why.
    errno = 0;
    (void)sys_close(dsp);
    EXPECT_EQ(errno, EBADF) << "close";
    errno = 0;
    (void)sys_ioctl(dsp, SNDCTL_DSP_SPEED, &rate);
    EXPECT_EQ(errno, EBADF) << "ioctl";
    errno = 0;
    (void)sys_write(dsp, &byte, 1);
    EXPECT_EQ(errno, EBADF) << "write";
    errno = 0;
    (void)sys_mmap(nullptr, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, dsp, PHYS_REGISTERS);
    EXPECT_EQ(errno, EBADF) << "mmap";
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_EQ(sim::played_bytes(), 0u);
    EXPECT_EQ(sim::device_calls().size(), 2u);   // the open and the one close
}

// A mapping of /dev/mem that is neither the window nor the region, or of
// another device, fails as the handheld's would.
TEST_F(DeviceAnswers, OnlyTheWindowAndTheRegionMap)
{
    int mem = sys_open("/dev/mem", O_RDWR);
    int fb = sys_open("/dev/fb0", O_RDWR);
    struct Case {
        const char *what;
        int fd;
        off_t offset;
        size_t length;
        int error;
    } cases[] = {
        {"half the window", mem, PHYS_REGISTERS, REGISTER_WINDOW_SIZE / 2, EINVAL},
        {"past the window", mem, PHYS_REGISTERS + 0x1000, REGISTER_WINDOW_SIZE, EINVAL},
        {"the frame buffer", fb, 0, 0x1000, ENODEV},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(sys_mmap(nullptr, c.length, PROT_READ | PROT_WRITE, MAP_SHARED, c.fd, c.offset), MAP_FAILED)
            << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    EXPECT_FALSE(sim::window_mapped());
    sys_close(fb);
    sys_close(mem);
}

// A folder of the test's own for the files it writes and reads.
class WithAFolder : public DeviceAnswers {
protected:
    void SetUp() override
    {
        DeviceAnswers::SetUp();
        folder = std::filesystem::temp_directory_path() / ("korvalen-wav-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        DeviceAnswers::TearDown();
    }
    std::filesystem::path folder;
};

// What the sound device played, saved: the reason when it cannot be, for
// the simulator to pass on.
TEST_F(WithAFolder, SaysWhyWhatWasPlayedCannotBeSaved)
{
    int dsp = sys_open("/dev/dsp", O_WRONLY);
    ASSERT_GE(dsp, 0);
    const uint8_t bytes[6] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85};
    ASSERT_EQ(sys_write(dsp, bytes, sizeof bytes), 6);
    std::string error;
    std::string saved = (folder / "played.wav").string();
    ASSERT_TRUE(sim::write_wav(saved, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(saved), 44u + 6u);

    struct Case {
        const char *what;
        std::string path;
        int format;
        std::string why;
    } cases[] = {
        {"no folder", (folder / "none" / "a.wav").string(), AFMT_U8, "No such file or directory"},
        {"a folder", folder.string(), AFMT_U8, "Is a directory"},
        {"a full disk", "/dev/full", AFMT_U8, "No space left on device"},
        {"no WAV form", (folder / "b.wav").string(), AFMT_MU_LAW,
         "format 1 has no WAV form (8-bit unsigned and 16-bit signed little-endian have)"},
        {"no rate", (folder / "b.wav").string(), AFMT_U8, "a rate of 0 Hz"},
    };
    for (const Case &c : cases) {
        int format = c.format, rate = c.why == "a rate of 0 Hz" ? 0 : 8000;
        ASSERT_EQ(sys_ioctl(dsp, SNDCTL_DSP_SETFMT, &format), 0);
        ASSERT_EQ(sys_ioctl(dsp, SNDCTL_DSP_SPEED, &rate), 0);
        error.clear();
        EXPECT_FALSE(sim::write_wav(c.path, error)) << c.what;
        EXPECT_EQ(error, c.why) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "b.wav"));
    sys_close(dsp);
}

// The input files a user hands the simulator are read without leaving a
// descriptor behind, whether they are taken or refused.
TEST_F(WithAFolder, InputFilesLeaveNoDescriptorOpen)
{
    auto open_descriptors = [] {
        size_t count = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            count += entry.path().filename() != "." ? 1 : 0;
        return count;
    };
    std::string text_file = (folder / "script").string();
    std::ofstream(text_file) << "press a\n";
    size_t before = open_descriptors();
    for (const std::string &path : {text_file, folder.string(), std::string("/dev/null")}) {
        std::string text, error;
        sim::read_input_file(path, text, error);
        EXPECT_EQ(open_descriptors(), before) << path;
    }
    std::string text, error;
    ASSERT_TRUE(sim::read_input_file(text_file, text, error)) << error;
    EXPECT_EQ(text, "press a\n");
}

// With standard input closed, the file opens as descriptor 0, which is a
// descriptor like any other.
TEST_F(WithAFolder, AnInputFileOpenedAsDescriptorZeroIsRead)
{
    std::string path = (folder / "script").string();
    std::ofstream(path) << "press b\n";
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    std::string text, error;
    bool read = sim::read_input_file(path, text, error);
    int reopened = open("/dev/null", O_RDONLY);   // 0 again, unless the read left it open
    ASSERT_EQ(dup2(saved, 0), 0);
    close(saved);
    EXPECT_TRUE(read) << error;
    EXPECT_EQ(text, "press b\n");
    EXPECT_EQ(reopened, 0);
    if (reopened > 0)
        close(reopened);
}

// A file whose read fails (a process's memory reads nothing at address 0)
// is refused with the system's reason, and no part of it is taken.
TEST_F(WithAFolder, AnInputFileWhoseReadFailsIsRefused)
{
    std::string text = "left from before", error;
    EXPECT_FALSE(sim::read_input_file("/proc/self/mem", text, error));
    EXPECT_EQ(error, "Input/output error");
    EXPECT_EQ(text, "");
}

}  // namespace
