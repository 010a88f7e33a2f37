// The checks made before a run: they refuse what cannot be written or read
// and leave no trace of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "simulator/output_check.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder holding one file of known content, kept.wav, and removes the
// whole tree afterwards. The tests run the checks on paths in and around that folder, then look at
// the answer, the exact reason and what is left on the disk. The file's content and the folder's
// entry count show whether a check changed anything.
class OutputCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-check-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::ofstream(root + "/kept.wav") << "old sound";
    }
    void TearDown() override { fs::remove_all(root); }
    // Counts direct children only. A folder that does not exist makes the iterator throw, which
    // fails the test.
    size_t entries(const std::string &folder) const
    {
        return (size_t)std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    }
    std::string root;
};

TEST_F(OutputCheck, AFileThatCanBeWrittenIsLeftAsItWas)
{
    std::string error;
    EXPECT_TRUE(ksim::check_output_file(root + "/new.gif", error)) << error;
    EXPECT_FALSE(fs::exists(root + "/new.gif"));
    EXPECT_TRUE(ksim::check_output_file(root + "/kept.wav", error)) << error;
    // Read back in full, since a check that opened the file with truncation would pass and still
    // lose the old sound.
    std::ifstream kept(root + "/kept.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old sound");
    // The one entry is kept.wav, so no probe file stays behind under another name either.
    EXPECT_EQ(entries(root), 1u);
}

TEST_F(OutputCheck, FilesThatCannotBeWritten)
{
    const std::pair<std::string, const char *> cases[] = {
        {"/no/such.wav", "No such file or directory"},
        {"/kept.wav/inside.wav", "Not a directory"},
        {"", "it is a folder"},
    };
    for (const auto &[path, reason] : cases) {
        std::string error;
        EXPECT_FALSE(ksim::check_output_file(root + path, error)) << path;
        EXPECT_EQ(error, reason) << path;
    }
}

// A FIFO's writes wait for a reader: it is no output, with a reader or
// without one.
TEST_F(OutputCheck, AFifoIsNoOutput)
{
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
    std::string error;
    EXPECT_FALSE(ksim::check_output_file(root + "/fifo", error));
    EXPECT_EQ(error, "it is a FIFO");
    // With O_NONBLOCK this open returns at once though nobody writes; a plain read open would wait
    // for a writer and hang the test. With a reader present, a non-blocking open for writing would
    // succeed, so the second check shows that the refusal does not rest on a failed open.
    int reader = open((root + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(ksim::check_output_file(root + "/fifo", error));
    EXPECT_EQ(error, "it is a FIFO");
    close(reader);
}

TEST_F(OutputCheck, AnOutputFolderIsMadeAndLeftEmpty)
{
    std::string error;
    EXPECT_TRUE(ksim::prepare_output_folder(root + "/shots/deep", error)) << error;
    EXPECT_EQ(entries(root + "/shots/deep"), 0u);
    // A regular file stands where a parent folder is needed. Only some reason is asked for here,
    // not its wording.
    EXPECT_FALSE(ksim::prepare_output_folder(root + "/kept.wav/shots", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(OutputCheck, AnInputMustBeAReadableRegularFile)
{
    std::string error;
    EXPECT_TRUE(ksim::check_input_file(root + "/kept.wav", error)) << error;
    EXPECT_FALSE(ksim::check_input_file(root, error));
    EXPECT_EQ(error, "it is a folder");
    EXPECT_FALSE(ksim::check_input_file(root + "/none", error));
    EXPECT_EQ(error, "No such file or directory");
    // The device opens for reading without trouble, so being readable is not enough to pass.
    EXPECT_FALSE(ksim::check_input_file("/dev/null", error));
    EXPECT_EQ(error, "it is not a regular file");
}

}  // namespace
