// The checks made before a run leave no descriptor open, whether what they
// check passes or not: a run keeps its descriptors for the program, which
// may start another by exec.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "simulator/output_check.h"

namespace fs = std::filesystem;

namespace {

// Counts the process's descriptors by listing /proc/self/fd, and the test compares that count with
// a baseline after each check. The listing holds a descriptor of its own while it runs, which is
// in the baseline and in each later count alike, so it cancels out. The checks share one
// signature, so a table of function pointers drives them through cases that pass and cases that
// fail.
size_t open_descriptors()
{
    size_t count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd"))
        count += entry.path().filename() != "." ? 1 : 0;
    return count;
}

TEST(OutputCheckDescriptors, NoCheckLeavesADescriptorOpen)
{
    char name[] = "/tmp/korvalen-check-fds-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string root = name;
    std::ofstream(root + "/kept.wav") << "old sound";
    // Taken once the temporary stream above has closed kept.wav, so that file's descriptor is not
    // in the baseline.
    size_t before = open_descriptors();
    std::string error;
    const struct {
        const char *what;
        bool (*check)(const std::string &, std::string &);
        std::string path;
        bool passes;
    } cases[] = {
        {"a new output", ksim::check_output_file, root + "/new.wav", true},
        {"an output that exists", ksim::check_output_file, root + "/kept.wav", true},
        {"an output in no folder", ksim::check_output_file, root + "/none/new.wav", false},
        {"a new output folder", ksim::prepare_output_folder, root + "/shots/deep", true},
        {"an output folder that exists", ksim::prepare_output_folder, root, true},
        {"an output folder that is a file", ksim::prepare_output_folder, root + "/kept.wav", false},
        {"an input", ksim::check_input_file, root + "/kept.wav", true},
        {"an input that is a folder", ksim::check_input_file, root, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.check(c.path, error), c.passes) << c.what << ": " << error;
        // Compared after each case, not once at the end, so the first failure names the check that
        // kept a descriptor.
        EXPECT_EQ(open_descriptors(), before) << c.what;
    }
    fs::remove_all(root);
}

}  // namespace
