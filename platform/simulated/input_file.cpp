// The files a user hands the simulated handheld to read (button scripts,
// power-on values): read whole, and only when they are what they claim to
// be. A FIFO would hang the run, /dev/zero never ends, and a folder or
// /dev/null would read as an empty file; each is refused with its reason
// before the run starts.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/simulated/sim.h"

namespace sim {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

bool read_input_file(const std::string &path, std::string &text, std::string &error)
{
    text.clear();
    // O_NONBLOCK: the open of a FIFO without a writer never waits. The
    // checks are made on what was opened, so nothing swapped in between a
    // check and the read is read.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(file.fd, &info) != 0) {
        error = strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    if (info.st_size > max_input_file_bytes) {
        error = "it is larger than " + std::to_string(max_input_file_bytes >> 20) + " MiB";
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        // A file that grows while it is read stops at the limit all the same.
        if (text.size() + (size_t)n > (size_t)max_input_file_bytes) {
            error = "it is larger than " + std::to_string(max_input_file_bytes >> 20) + " MiB";
            return false;
        }
        text.append(buffer, (size_t)n);
    }
}

std::string nul_in_line(const std::string &line)
{
    size_t nul = line.find('\0');
    if (nul == std::string::npos)
        return "";
    return "a NUL byte at column " + std::to_string(nul + 1) + " (the file must be text)";
}

}  // namespace sim
