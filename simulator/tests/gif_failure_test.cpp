// A recording that cannot be made or written: the reason, a recorder that
// is closed from then on (nothing more goes to a broken file), and no file
// where none could be made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "simulator/gif_file.h"

using ksim::GifRecorder;

namespace {

sim::Frame panel(uint32_t colour)
{
    sim::Frame frame;
    frame.rgb.assign(320 * 240, colour);
    return frame;
}

class GifFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-gif-failure-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder;
};

TEST_F(GifFailure, ARecordingThatCannotBeCreatedSaysWhyAndTakesNoFrames)
{
    struct Case {
        const char *what;
        std::string path;
        std::string why;
    } cases[] = {
        {"no folder", folder + "/none/run.gif", "cannot create the file: No such file or directory"},
        {"a folder", folder, "cannot create the file: Is a directory"},
    };
    for (const Case &c : cases) {
        GifRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.open(c.path, error)) << c.what;
        EXPECT_EQ(error, c.why) << c.what;
        EXPECT_FALSE(recorder.is_open()) << c.what;
        error.clear();
        EXPECT_FALSE(recorder.add(panel(0xFFFFFF), 0, error)) << c.what;
        EXPECT_EQ(error, "the GIF is not open") << c.what;
        error.clear();
        EXPECT_FALSE(recorder.finish(error)) << c.what;
        EXPECT_EQ(error, "the GIF is not open") << c.what;
        EXPECT_EQ(recorder.frames_written(), 0) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/none"));
}

// On a full disk the frames fail as they are written (or, those still
// buffered, at the end) with the system's reason; the recorder is closed
// then, and says so after.
TEST_F(GifFailure, ARecordingOnAFullDiskFailsOnceAndIsClosed)
{
    GifRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("/dev/full", error)) << error;
    bool failed = false;
    uint32_t ticks = 0;
    for (int i = 0; i < 20 && !failed; i++) {
        ticks += 100000;
        failed = !recorder.add(panel(i % 2 ? 0xFFFFFF : 0x123456), ticks, error);
    }
    if (!failed)
        failed = !recorder.finish(error);
    EXPECT_TRUE(failed);
    // giflib's words, and the system's reason after them.
    EXPECT_TRUE(error == "cannot write the GIF: Write failed (disk full?): No space left on device" ||
                error == "cannot finish the GIF: Failed to close given file: No space left on device")
        << error;
    EXPECT_FALSE(recorder.is_open());
    error.clear();
    EXPECT_FALSE(recorder.finish(error));
    EXPECT_EQ(error, "the GIF is not open");
}

// A recording is made readable by everyone the user lets read it, as every
// file the simulator writes (giflib's own open makes it the owner's alone).
TEST_F(GifFailure, ARecordingIsMadeWithTheUsersMask)
{
    mode_t previous = umask(022);
    GifRecorder recorder;
    std::string error, path = folder + "/run.gif";
    ASSERT_TRUE(recorder.open(path, error)) << error;
    ASSERT_TRUE(recorder.add(panel(0), 0, error)) << error;
    ASSERT_TRUE(recorder.finish(error)) << error;
    umask(previous);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(recorder.frames_written(), 1);
}

}  // namespace
