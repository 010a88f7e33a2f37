/*
 * Tests paths for writing or reading and puts the reason for a refusal in error. The output checks
 * really open or create a file, so the system itself decides, and then remove what they created
 * for the test. The input check looks at the file's type and permission without opening it.
 */
#include "simulator/output_check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace ksim {

bool check_output_file(const std::string &path, std::string &error)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "it is a folder";
        return false;
    }
    // Writing into a FIFO waits for a reader that may never come.
    if (stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        error = S_ISFIFO(info.st_mode) ? "it is a FIFO" : "it is a socket";
        return false;
    }
    // O_NONBLOCK: a FIFO without a reader fails instead of hanging the check.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
        return true;
    }
    // An existing file is opened without O_TRUNC, so its contents survive the check.
    if (errno == EEXIST)
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

bool prepare_output_folder(const std::string &path, std::string &error)
{
    std::error_code code;
    // A folder that already exists is no error; folders made here stay.
    fs::create_directories(path, code);
    if (code) {
        error = code.message();
        return false;
    }
    std::string pattern = path + "/.korvalen-sim-check-XXXXXX";
    // mkstemp writes the name it chose over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    close(fd);
    unlink(name.data());
    return true;
}

bool check_input_file(const std::string &path, std::string &error)
{
    // stat follows symbolic links, so a link to a regular file passes.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ksim
