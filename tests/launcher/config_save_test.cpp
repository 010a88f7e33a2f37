// Saving the configuration file where the card makes it hard: no room for a
// second file, a folder that may not be written, something standing at the
// temporary name, a FIFO at the file's name, a write cut off by the process
// dying. The new values are saved wherever a plain rewrite of the file would
// save them, and the old file survives a write that is cut off.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "tests/launcher/record_text.h"
#include "tests/launcher/temp_card.h"
#include "tests/support/private_mounts.h"

namespace {

const char entry[] = "isos/Game.bin";
const char path[] = "conf/Game.bin.cfg";
const char old_values[] = "533,1,0,2,0,2,100,4,0,0,0,0,0,0";
const char new_values[] = "900,1,0,2,0,2,100,4,0,0,0,0,0,0";

// Exit statuses a child uses to say why it could not run its case.
enum { CHILD_SKIP = 77, CHILD_SETUP_FAILED = 78 };

// Runs body in a child process and returns its wait status; the child ends
// with body's result. A child that hangs is ended after a while, so a save
// that blocks fails the test instead of holding it up.
int in_child(const std::function<int()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        alarm(20);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

class ConfigSave : public TempCard {
protected:
    void SetUp() override
    {
        TempCard::SetUp();
        write_file(path, old_values);
        option_record.clock_mhz = 900;
    }

    ino_t inode(const std::string &name)
    {
        struct stat status;
        return lstat((root / name).c_str(), &status) == 0 ? status.st_ino : 0;
    }

    mode_t mode(const std::string &name)
    {
        struct stat status;
        return lstat((root / name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
};

TEST_F(ConfigSave, ReplacesTheFileThroughTheTemporaryWhenThereIsRoom)
{
    ino_t before = inode(path);
    save_options(entry);
    EXPECT_EQ(read_file(path), new_values);
    EXPECT_NE(inode(path), before);   // a new file took the old one's name
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigSave, TheNewFileKeepsTheOldFilesMode)
{
    for (mode_t kept : {0600, 0640, 0604, 0666}) {
        ASSERT_EQ(chmod((root / path).c_str(), kept), 0);
        save_options(entry);
        EXPECT_EQ(read_file(path), new_values);
        EXPECT_EQ(mode(path), kept) << std::oct << kept;
    }
}

TEST_F(ConfigSave, ADirectoryAtTheTemporaryNameIsWrittenAround)
{
    std::filesystem::create_directory(root / config_temporary_path());
    write_file(std::string(config_temporary_path()) + "/keep", "x");
    ASSERT_EQ(chmod((root / path).c_str(), 0600), 0);
    ino_t before = inode(path);
    save_options(entry);
    EXPECT_EQ(read_file(path), new_values);
    EXPECT_EQ(inode(path), before);   // rewritten in place
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(read_file(std::string(config_temporary_path()) + "/keep"), "x");
    // A new file is made in place as well.
    save_options("exec/Demo.exe");
    EXPECT_EQ(read_file("conf/Demo.exe.cfg"), new_values);
}

TEST_F(ConfigSave, ALongerOldFileIsCutToTheNewText)
{
    write_file(path, std::string(old_values) + ",and a long tail that must go, far longer than the new text");
    std::filesystem::create_directory(root / config_temporary_path());
    save_options(entry);
    EXPECT_EQ(read_file(path), new_values);
}

// Why the child could not make its small file system; the child writes it
// to result.txt and ends with CHILD_SKIP.
int skip_child(const std::string &result, const std::string &why)
{
    FILE *out = fopen(result.c_str(), "w");
    if (out != nullptr) {
        fputs(why.c_str(), out);
        fclose(out);
    }
    return CHILD_SKIP;
}

// The configuration file as one save on a full card leaves it, or
// "(no file)"; whether it is the same file; whether the temporary is left.
// A small file system in a mount namespace of the child's own: the old file
// (if any; old == nullptr for none) takes one page and a filler takes the
// rest, so a second file gets no room while an old file's own page takes
// the rewrite. The child's status goes to *status.
std::string save_on_a_full_card(const std::filesystem::path &root, const char *old, int *status)
{
    const std::string result = (root / "result.txt").string();
    *status = in_child([&] {
        std::string why = enter_private_mount_namespace();
        if (!why.empty())
            return skip_child(result, why);
        if (mount("korvalen-card", "conf", "tmpfs", 0, "size=8k,mode=0755") != 0)
            return skip_child(result, std::string("mounting a tmpfs: ") + strerror(errno));
        int fd = old == nullptr ? 0 : open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (old != nullptr &&
            (fd < 0 || write(fd, old, strlen(old)) != (ssize_t)strlen(old) || close(fd) != 0))
            return (int)CHILD_SETUP_FAILED;
        fd = open("conf/filler", O_WRONLY | O_CREAT, 0644);
        char page[4096] = {0};
        while (fd >= 0 && write(fd, page, sizeof page) > 0) {
        }
        if (fd < 0 || close(fd) != 0)
            return (int)CHILD_SETUP_FAILED;
        // No room for a second file: this is what the temporary meets.
        fd = open("conf/probe", O_WRONLY | O_CREAT, 0644);
        bool room = fd >= 0 && write(fd, "x", 1) == 1;
        close(fd);
        unlink("conf/probe");
        if (room)
            return (int)CHILD_SETUP_FAILED;

        struct stat before = {}, after = {};
        stat(path, &before);
        save_options(entry);
        FILE *out = fopen(result.c_str(), "w");
        if (out == nullptr)
            return (int)CHILD_SETUP_FAILED;
        FILE *in = fopen(path, "r");
        if (in == nullptr) {
            fputs("(no file)", out);
        } else {
            char text[256] = {0};
            size_t n = fread(text, 1, sizeof text - 1, in);
            stat(path, &after);
            fprintf(out, "%.*s|%s", (int)n, text, before.st_ino == after.st_ino ? "same file" : "new file");
            fclose(in);
        }
        fprintf(out, "|%s", access(config_temporary_path(), F_OK) == 0 ? "temporary left" : "no temporary");
        fclose(out);
        return 0;
    });
    std::ifstream in(result, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ConfigSave, AFullCardStillTakesTheNewValues)
{
    int status = 0;
    std::string left = save_on_a_full_card(root, old_values, &status);
    if (exited_with(status, CHILD_SKIP))
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << left;
    ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
    EXPECT_EQ(left, std::string(new_values) + "|same file|no temporary");
}

// A game that had no file gets none where not one byte fits: an empty file
// would hold none of the values and stand for the defaults. A file that was
// there, even an empty one, is never removed.
TEST_F(ConfigSave, AFullCardLeavesNoEmptyFileForAGameThatHadNone)
{
    struct {
        const char *old;
        const char *left;
    } cases[] = {
        {nullptr, "(no file)|no temporary"},
        {"", "|same file|no temporary"},
    };
    for (const auto &c : cases) {
        int status = 0;
        std::string left = save_on_a_full_card(root, c.old, &status);
        if (exited_with(status, CHILD_SKIP))
            GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << left;
        ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
        EXPECT_EQ(left, c.left) << (c.old == nullptr ? "no old file" : "an empty old file");
    }
}

// conf/ may not be written, the file may: the temporary cannot be made, so
// the file itself takes the values. Root may write any folder, so the child
// runs as another user then.
class AsAnotherUser : public ConfigSave {
protected:
    static constexpr uid_t other = 65534;

    void SetUp() override
    {
        ConfigSave::SetUp();
        // The card folder is the test's own (mode 0700): let the user in.
        if (geteuid() == 0) {
            ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        }
    }

    void TearDown() override
    {
        chmod((root / "conf").c_str(), 0755);
        ConfigSave::TearDown();
    }

    // Gives the file to the user the child runs as.
    void own(const std::string &name)
    {
        if (geteuid() == 0) {
            ASSERT_EQ(chown((root / name).c_str(), other, other), 0);
        }
    }

    int save_as_other_user(const char *game)
    {
        return in_child([game] {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0))
                return (int)CHILD_SETUP_FAILED;
            save_options(game);
            return 0;
        });
    }
};

TEST_F(AsAnotherUser, AReadOnlyFolderWithAWritableFileTakesTheNewValues)
{
    own(path);
    ASSERT_EQ(chmod((root / path).c_str(), 0600), 0);
    ASSERT_EQ(chmod((root / "conf").c_str(), 0555), 0);
    ino_t before = inode(path);
    int status = save_as_other_user(entry);
    ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
    EXPECT_EQ(read_file(path), new_values);
    EXPECT_EQ(inode(path), before);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// An existing file that may not be written is left alone, as opening it for
// writing would fail; the folder being writable changes nothing.
TEST_F(AsAnotherUser, AFileThatMayNotBeWrittenIsLeftAlone)
{
    own(path);
    own("conf");
    ASSERT_EQ(chmod((root / path).c_str(), 0444), 0);
    int status = save_as_other_user(entry);
    ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
    EXPECT_EQ(read_file(path), old_values);
    EXPECT_EQ(mode(path), 0444u);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigSave, AFifoAtTheFilesNameNeverBlocksTheSave)
{
    std::filesystem::remove(root / path);
    ASSERT_EQ(mkfifo((root / path).c_str(), 0644), 0);
    // With room for the temporary, the new file takes the FIFO's name.
    int status = in_child([] {
        save_options(entry);
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / path));
    EXPECT_EQ(read_file(path), new_values);

    // Without it, the rewrite in place neither waits for a reader nor writes
    // into the FIFO.
    std::filesystem::remove(root / path);
    ASSERT_EQ(mkfifo((root / path).c_str(), 0644), 0);
    status = in_child([] {
        // The child's own temporary name is blocked.
        if (mkdir(config_temporary_path(), 0755) != 0)
            return (int)CHILD_SETUP_FAILED;
        save_options(entry);
        rmdir(config_temporary_path());
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
    EXPECT_TRUE(std::filesystem::is_fifo(root / path));
}

TEST_F(ConfigSave, TheRewriteInPlaceNeverFollowsALinkOutOfConf)
{
    std::filesystem::path outside = root.parent_path() / (root.filename().string() + "-outside");
    {
        std::ofstream out(outside, std::ios::binary);
        out << "keep me";
    }
    std::filesystem::remove(root / path);
    std::filesystem::create_symlink(outside, root / path);
    std::filesystem::create_directory(root / config_temporary_path());
    save_options(entry);
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    std::filesystem::remove(outside);
    EXPECT_TRUE(std::filesystem::is_symlink(root / path));
}

// The process dies in the middle of writing the temporary (a file size limit
// with its signal left deadly cuts it off after a few bytes): the old file is
// untouched, and the next save clears the leftover of the process that is
// no more.
TEST_F(ConfigSave, AWriteCutOffByTheProcessDyingLeavesTheOldFile)
{
    int status = in_child([] {
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        struct rlimit small = {8, 8};
        setrlimit(RLIMIT_FSIZE, &small);
        save_options(entry);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << describe_status(status);
    EXPECT_EQ(read_file(path), old_values);
    std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read_file("conf/" + left[0]), std::string(new_values).substr(0, 8));
    save_options(entry);
    EXPECT_EQ(read_file(path), new_values);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(ConfigSave, EverySaveFlushesTheFileSystemsAfterwards)
{
    EXPECT_EQ(sim::file_system_syncs(), 0u);
    save_options(entry);
    EXPECT_EQ(sim::file_system_syncs(), 1u);
    EXPECT_EQ(read_file(path), new_values);
    // Also when nothing could be written.
    std::filesystem::remove(root / path);
    std::filesystem::create_directory(root / path);
    save_options(entry);
    EXPECT_EQ(sim::file_system_syncs(), 2u);
}

}  // namespace
