// The tap's seccomp listener, on this host's own ioctl calls: it answers the
// five OSS requests on the stand-in files and lets every other call through.
// Its filter holds for the rest of the process, so each case runs in a child
// of its own and reports what went wrong.
#include "board/tap/sound_listener.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/soundcard.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "board/mailbox.h"
#include "tests/board/in_child.h"

namespace {

using board_test::Report;
using board_test::in_child;

// A folder with the stand-ins dsp and mixer and another regular file.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/korvalen-sound-XXXXXX";
        root_ = mkdtemp(name) != nullptr ? name : "";
        for (const char *file : {"dsp", "mixer", "other"})
            close(open(path(file).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    ~Folder()
    {
        for (const char *file : {"dsp", "mixer", "other"})
            unlink(path(file).c_str());
        rmdir(root_.c_str());
    }
    std::string path(const char *file) const { return root_ + "/" + file; }

private:
    std::string root_;
};

// The listener writes the mailbox as it answers.
template <typename T>
T field(const T &word)
{
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

uint64_t now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

int request(int fd, unsigned long what, int value, int &error)
{
    int result = ioctl(fd, what, &value);
    error = result == 0 ? 0 : errno;
    return value;
}

// Writes bytes to the sound device as the tap sees a program's write.
void play(int fd, size_t bytes)
{
    std::string silence(bytes, '\0');
    board_tap::sound_write_begins(fd);
    ssize_t written = write(fd, silence.data(), silence.size());
    board_tap::sound_write_ends(written);
}

TEST(SoundListener, TakesTheSettingsOnTheStandInsAndLetsOtherFilesRefuseThem)
{
    Folder folder;
    std::string report = in_child([&](Report &report) {
        board_mailbox mailbox = {};
        CHECK(board_tap::sound_start(&mailbox, folder.path("dsp").c_str(), folder.path("mixer").c_str()));
        CHECK(field(mailbox.sound_served) == BOARD_SOUND_ANSWERED);
        int dsp = open(folder.path("dsp").c_str(), O_WRONLY);
        int mixer = open(folder.path("mixer").c_str(), O_WRONLY);
        int other = open(folder.path("other").c_str(), O_WRONLY);
        int error;
        CHECK(request(dsp, SNDCTL_DSP_SETFMT, AFMT_S16_LE, error) == AFMT_S16_LE && error == 0);
        CHECK(request(dsp, SNDCTL_DSP_STEREO, 1, error) == 1 && error == 0);
        CHECK(request(dsp, SNDCTL_DSP_SPEED, 22050, error) == 22050 && error == 0);
        CHECK(request(mixer, SOUND_MIXER_WRITE_PCM, 0x3232, error) == 0x3232 && error == 0);
        CHECK(request(dsp, SOUND_MIXER_WRITE_PCM, 0x1010, error) == 0x1010 && error == EINVAL);
        // Not a stand-in: the file itself answers, as without the tap.
        CHECK(request(other, SNDCTL_DSP_SETFMT, AFMT_U8, error) == AFMT_U8 && error == ENOTTY);
        CHECK(request(other, SNDCTL_DSP_SYNC, 0, error) == 0 && error == ENOTTY);
        // A request the listener does not answer reaches the stand-in itself.
        CHECK(request(dsp, SNDCTL_DSP_GETBLKSIZE, 0, error) == 0 && error == ENOTTY);
        CHECK(field(mailbox.sound_format) == AFMT_S16_LE);
        CHECK(field(mailbox.sound_channels) == 2);
        CHECK(field(mailbox.sound_rate) == 22050);
        CHECK(field(mailbox.sound_volume) == 0x3232);
        play(dsp, 4);
        play(other, 4);   // not the sound device's
        CHECK(field(mailbox.sound_writes) == 1 && field(mailbox.sound_bytes) == 4);
    });
    EXPECT_EQ(report, "");
}

TEST(SoundListener, ASyncWaitsUntilWhatWasWrittenHasPlayedWhileOtherRequestsAreAnswered)
{
    Folder folder;
    std::string report = in_child([&](Report &report) {
        board_mailbox mailbox = {};
        CHECK(board_tap::sound_start(&mailbox, folder.path("dsp").c_str(), folder.path("mixer").c_str()));
        int dsp = open(folder.path("dsp").c_str(), O_WRONLY);
        int mixer = open(folder.path("mixer").c_str(), O_WRONLY);
        int error;
        request(dsp, SNDCTL_DSP_SETFMT, AFMT_S16_LE, error);
        request(dsp, SNDCTL_DSP_SPEED, 22050, error);
        uint64_t start = now_ns();
        play(dsp, 22050 * 2);   // a second
        std::atomic<bool> synced{false};
        std::thread sync([&] {
            ioctl(dsp, SNDCTL_DSP_SYNC, nullptr);
            synced = true;
        });
        while (field(mailbox.sound_syncs) == 0)
            std::this_thread::yield();
        // Answered while the sync, taken, still waits for its second of sound.
        CHECK(request(mixer, SOUND_MIXER_WRITE_PCM, 0x4040, error) == 0x4040 && error == 0);
        CHECK(!synced);
        sync.join();
        CHECK(now_ns() - start >= 1000000000ull);
        CHECK(field(mailbox.sound_syncs) == 1);
        // With everything played, a sync is answered at once (and does not hang).
        CHECK(ioctl(dsp, SNDCTL_DSP_SYNC, nullptr) == 0);
    });
    EXPECT_EQ(report, "");
}

TEST(SoundListener, AForkedProcessIsLetThrough)
{
    Folder folder;
    std::string report = in_child([&](Report &report) {
        board_mailbox mailbox = {};
        CHECK(board_tap::sound_start(&mailbox, folder.path("dsp").c_str(), folder.path("mixer").c_str()));
        int dsp = open(folder.path("dsp").c_str(), O_WRONLY);
        // The child carries the filter but is not the tap's process: its
        // request goes on to the file, which refuses it.
        pid_t child = fork();
        if (child == 0) {
            int error;
            request(dsp, SNDCTL_DSP_SETFMT, AFMT_S16_LE, error);
            _exit(error == ENOTTY ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        CHECK(field(mailbox.sound_format) == AFMT_U8);
    });
    EXPECT_EQ(report, "");
}

// Refuses every later seccomp call with EINVAL, as a kernel without
// listeners refuses them.
bool refuse_seccomp()
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_seccomp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof code / sizeof code[0], code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

TEST(SoundListener, WhereTheKernelHasNoListenerItSaysWhyAndTheStandInsRefuse)
{
    Folder folder;
    std::string report = in_child([&](Report &report) {
        CHECK(refuse_seccomp());
        // Its standard error, to read back.
        FILE *said = tmpfile();
        CHECK(said != nullptr && dup2(fileno(said), 2) == 2);
        board_mailbox mailbox = {};
        CHECK(!board_tap::sound_start(&mailbox, folder.path("dsp").c_str(), folder.path("mixer").c_str()));
        CHECK(field(mailbox.sound_served) == BOARD_SOUND_REFUSED);
        int dsp = open(folder.path("dsp").c_str(), O_WRONLY);
        int error;
        request(dsp, SNDCTL_DSP_SETFMT, AFMT_S16_LE, error);
        CHECK(error == ENOTTY);
        play(dsp, 4);
        CHECK(field(mailbox.sound_writes) == 0);
        char text[512] = {};
        CHECK(pread(fileno(said), text, sizeof text - 1, 0) > 0);
        CHECK(std::string(text) ==
              "bus tap: the sound device stand-ins refuse every request, as regular files do: the kernel offers no "
              "seccomp listener here (Invalid argument)\n");
    });
    EXPECT_EQ(report, "");
}

TEST(SoundListener, NeverAnswersForARealDevice)
{
    std::string report = in_child([&](Report &report) {
        board_mailbox mailbox = {};
        CHECK(!board_tap::sound_start(&mailbox, "/dev/null", "/dev/zero"));
        CHECK(field(mailbox.sound_served) == BOARD_SOUND_UNSERVED);
        int null = open("/dev/null", O_WRONLY);
        int error;
        request(null, SNDCTL_DSP_SETFMT, AFMT_S16_LE, error);
        CHECK(error == ENOTTY);
    });
    EXPECT_EQ(report, "");
}

}  // namespace
