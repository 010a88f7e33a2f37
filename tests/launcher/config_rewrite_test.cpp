// The configuration file where a save can be cut off or crossed: the full
// card's rewrite of the file itself, seen at every write, cut and flush it
// makes (what a power cut between two of them leaves); two processes saving
// the same game at once while a third reads; and the mode a new file gets.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "platform/simulated/sim.h"
#include "tests/launcher/record_text.h"
#include "tests/launcher/temp_card.h"

namespace {

const char entry[] = "isos/Game.bin";
const char path[] = "conf/Game.bin.cfg";

// What a reader of the file gets: the numbers before the first place where
// the text stops fitting "%d,%d,...". A NUL ends the text as it ends a read.
std::vector<int> numbers_in(const std::string &text)
{
    int v[OPTION_FIELDS] = {};
    std::string c = text.c_str();   // up to the first NUL
    int n = sscanf(c.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]);
    return std::vector<int>(v, v + (n > 0 ? n : 0));
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

// The file as one step of the save left it.
struct FileState {
    std::string call;   // "start", "write", "ftruncate", "fsync"
    std::string text;
};

class ConfigRewrite : public TempCard {
protected:
    // The record to save is the one this text holds.
    void take_record(const std::string &text)
    {
        write_file("conf/record.bin.cfg", text);
        option_record = option_defaults;
        load_options("isos/record.bin");
        std::filesystem::remove(root / "conf/record.bin.cfg");
        ASSERT_EQ(record_text(), text);
    }

    // Saves with the temporary blocked, so that the file is rewritten in
    // place, and gives the file after every step.
    std::vector<FileState> rewrite_seen_step_by_step()
    {
        std::filesystem::create_directory(root / config_temporary_path());
        std::vector<FileState> states{{"start", read_file(path)}};
        sim::set_file_change_observer([&states](const char *call, int fd) {
            std::ifstream in("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
            states.push_back({call, std::string(std::istreambuf_iterator<char>(in), {})});
        });
        save_options(entry);
        sim::set_file_change_observer(nullptr);
        std::filesystem::remove(root / config_temporary_path());
        return states;
    }
};

struct RewriteCase {
    const char *what;
    std::string old_text;
    std::string new_text;
};

// Every state between reads as the old record or as the new one, no step
// changes both the length and the bytes (a file system may store either
// first), and a flush stands between a change of the one and of the other.
TEST_F(ConfigRewrite, EveryStepOfTheRewriteInPlaceLeavesTheOldOrTheNewRecord)
{
    const std::string record = "700,1,0,2,0,2,100,4,0,0,0,0,0,0";
    const RewriteCase cases[] = {
        {"shrinks by one", "1000,1,0,2,0,2,100,4,0,0,0,0,0,0", "900,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"grows by one", "900,1,0,2,0,2,100,4,0,0,0,0,0,0", "1000,1,0,2,0,2,100,4,0,0,0,0,0,0"},
        {"the 14th field grows", "750,0,0,2,0,2,100,4,0,0,0,0,0,0", "750,0,0,2,0,2,100,4,0,0,0,0,0,10"},
        {"keeps its length", "533,1,0,2,0,2,100,4,0,0,0,0,0,0", record},
        {"grows from two values", "700,1", record},
        {"grows from nothing", "", record},
        {"shrinks from a long tail", record + ",and a long tail that must go, far longer than the record",
         "200,0,1,9,2,4,200,16,1,2,2,5,1,1"},
        {"shrinks from beyond one buffer", "-2147483648,5,1,9,2,4,200,16,1,2,2,5,1,2147483647" + std::string(400, '7'),
         record},
    };
    for (const RewriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.old_text);
        take_record(c.new_text);
        std::vector<FileState> states = rewrite_seen_step_by_step();
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states.back().text, c.new_text);
        EXPECT_EQ(read_file(path), c.new_text);
        const std::vector<int> old_numbers = numbers_in(c.old_text), new_numbers = numbers_in(c.new_text);
        std::string last_change;   // "length" or "bytes"
        bool flushed = false;      // since the last change
        for (size_t i = 1; i < states.size(); i++) {
            const FileState &before = states[i - 1], &now = states[i];
            SCOPED_TRACE("step " + std::to_string(i) + " (" + now.call + "): \"" + escaped(now.text) + "\"");
            std::vector<int> read = numbers_in(now.text);
            EXPECT_TRUE(read == old_numbers || read == new_numbers);
            if (now.call == "fsync") {
                flushed = true;
                continue;
            }
            bool length_changed = now.text.size() != before.text.size();
            size_t common = std::min(now.text.size(), before.text.size());
            bool bytes_changed = now.text.compare(0, common, before.text, 0, common) != 0;
            EXPECT_FALSE(length_changed && bytes_changed);
            if (!length_changed && !bytes_changed)
                continue;
            std::string change = length_changed ? "length" : "bytes";
            if (!last_change.empty() && change != last_change) {
                EXPECT_TRUE(flushed) << "a change of the " << change << " right after one of the " << last_change;
            }
            last_change = change;
            flushed = false;
        }
    }
}

// A card with room for one byte of the new record (a file size limit of one
// byte whose signal is ignored): the rewrite keeps what it could write, as
// the plain rewrite would.
TEST_F(ConfigRewrite, ARewriteThatCanWriteOneByteLeavesAFileOfOneByte)
{
    write_file(path, "533,1,0,2,0,2,100,4,0,0,0,0,0,0");
    option_record.clock_mhz = 900;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit one = {1, 1};
        setrlimit(RLIMIT_FSIZE, &one);
        save_options(entry);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path), "9");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// A new file has the mode that creating a file gives under the umask (0644
// under 022), whether it came through the temporary or was made in place.
TEST_F(ConfigRewrite, AFreshFileGetsMode0644UnderUmask022)
{
    struct {
        const char *what;
        bool temporary_blocked;
    } cases[] = {{"through the temporary", false}, {"in place", true}};
    mode_t previous = umask(022);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root / path);
        if (c.temporary_blocked)
            std::filesystem::create_directory(root / config_temporary_path());
        save_options(entry);
        std::filesystem::remove(root / config_temporary_path());
        struct stat status = {};
        ASSERT_EQ(stat((root / path).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file(path), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
    }
    umask(previous);
}

// Another run's temporary (a process that lives) is neither removed nor
// renamed: that run renames it itself, complete.
TEST_F(ConfigRewrite, AnotherLiveProcesssTemporaryIsLeftAlone)
{
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        pause();
        _exit(0);
    }
    const std::string theirs = "conf/.korvalen-" + std::to_string(other) + ".tmp";
    write_file(theirs, "200,1");
    save_options(entry);
    EXPECT_EQ(read_file(path), "700,1,0,2,0,2,100,4,0,0,0,0,0,0");
    EXPECT_EQ(read_file(theirs), "200,1");
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // Once it is gone, the next save clears what it left.
    save_options(entry);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// Only names a save gives are taken for temporaries: others that look alike
// (no number, a number no process can have, more after the suffix) stay.
TEST_F(ConfigRewrite, NamesThatOnlyLookLikeTemporariesStay)
{
    const std::vector<std::string> names = {
        ".korvalen-.tmp", ".korvalen-abc.tmp", ".korvalen-99999999999999999999.tmp", ".korvalen-2147483648.tmp",
        ".korvalen-12.tmp.cfg", ".korvalen-12x.tmp", ".korvalen--12.tmp",
    };
    for (const std::string &name : names)
        write_file("conf/" + name, "x");
    save_options(entry);
    std::vector<std::string> left = temporaries();
    std::sort(left.begin(), left.end());
    std::vector<std::string> wanted = names;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(left, wanted);
}

// Starts a process that saves the record of this text rounds times (or until
// it is killed).
pid_t start_writer(const std::string &text, int rounds)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    int v[OPTION_FIELDS];
    sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
           &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]);
    option_record = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13]};
    for (int i = 0; i < rounds; i++)
        save_options(entry);
    _exit(0);
}

const std::string first_writers = "900,1,0,2,0,2,100,4,0,0,0,0,0,0";
const std::string second_writers = "200,0,1,9,2,4,200,16,1,2,2,5,1,1";
const std::string before_both = "533,1,0,2,0,2,100,4,0,0,0,0,0,0";

bool complete(const std::string &text)
{
    return text == first_writers || text == second_writers || text == before_both;
}

// Two runs on one card save the same game in a loop while a third process
// reads the file: every read finds a complete file, the old one or one of
// the two new ones, never an empty or partial one.
TEST_F(ConfigRewrite, TwoWritersAtOnceNeverPublishAnEmptyOrPartialFile)
{
    write_file(path, before_both);
    const int rounds = 400;
    pid_t a = start_writer(first_writers, rounds);
    pid_t b = start_writer(second_writers, rounds);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int running = 2, reads = 0, bad = 0;
    std::string example;
    while (running > 0) {
        for (pid_t *writer : {&a, &b}) {
            int status = 0;
            if (*writer > 0 && waitpid(*writer, &status, WNOHANG) == *writer) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                *writer = 0;
                running--;
            }
        }
        std::string text = read_file(path);
        reads++;
        if (!complete(text)) {
            bad++;
            example = text;
        }
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads, e.g. \"" << escaped(example) << "\"";
    EXPECT_TRUE(read_file(path) == first_writers || read_file(path) == second_writers);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// Both writers killed at a different moment in each round: the file that
// stays is complete, and the next save clears their leftovers.
TEST_F(ConfigRewrite, WritersKilledMidSaveLeaveACompleteFile)
{
    write_file(path, before_both);
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t a = start_writer(first_writers, 1000);
        pid_t b = start_writer(second_writers, 1000);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        for (int i = 0; i < round * 3; i++)
            EXPECT_TRUE(complete(read_file(path))) << escaped(read_file(path));
        kill(a, SIGKILL);
        kill(b, SIGKILL);
        waitpid(a, nullptr, 0);
        waitpid(b, nullptr, 0);
        std::string left = read_file(path);
        EXPECT_TRUE(complete(left)) << "\"" << escaped(left) << "\"";
    }
    option_record = option_defaults;
    save_options(entry);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

}  // namespace
