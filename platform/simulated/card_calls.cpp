// The plain C library's file calls on the card, for the bus log. The system
// reaches the card (the game folders, the configuration files) with ordinary
// file calls, not through the seam; on the handheld each of them is a system
// call that the board's tap logs. Here the linker sends the calls of every
// program of the simulated handheld through these wrappers (--wrap, see
// CMakeLists.txt), which log those on the card while a bus log runs and pass
// every call on unchanged. Calls that the C library makes on its own never
// come here, as they never reach the tap as calls of the program's either.
// What the logging allocates is the model's own, not the program's heap.
//
// Only this file refers to the __real_ functions, and nothing else refers to
// it: a program linked without the wrapping never pulls it in. The C
// library's own types are taken as the symbols have them (__off_t is the
// native offset, 32 bits on ARM, whatever _FILE_OFFSET_BITS says; a status
// buffer is only passed on).
#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/simulated/bus_record.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

using namespace sim;

extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
int __real_close(int fd);
DIR *__real_opendir(const char *path);
int __real_closedir(DIR *dir);
int __real_fclose(FILE *file);
int __real_access(const char *path, int mode);
int __real_rename(const char *from, const char *to);
int __real_unlink(const char *path);
int __real_lstat(const char *path, void *status);
int __real_lstat64(const char *path, void *status);
int __real_fstat(int fd, void *status);
int __real_fstat64(int fd, void *status);
int __real_fsync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_ftruncate(int fd, __off_t length);
int __real_ftruncate64(int fd, __off64_t length);
ssize_t __real_write(int fd, const void *buffer, size_t count);
}

namespace {

bool on_card(const char *path) { return bus_log_on() && path != nullptr && bus_log_on_card(path); }

// The card path a descriptor was opened as, or "" (also while no log runs).
std::string card_file(int fd) { return bus_log_on() ? bus_log_path_of(fd) : std::string(); }

void log_path_call(const char *call, const char *path, const std::string &rest = "")
{
    bus_log(std::string(call) + " " + bus::quoted(path) + rest);
}

// A call on a descriptor of the card.
bool log_fd_call(const char *call, int fd, const std::string &rest = "")
{
    std::string path = card_file(fd);
    if (path.empty())
        return false;
    log_path_call(call, path.c_str(), rest);
    return true;
}

void log_close(int fd)
{
    if (log_fd_call("close", fd))
        bus_log_closed(fd);
}

unsigned mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, unsigned) : 0;
}

template <typename Open>
int logged_open(Open real, const char *path, int flags, unsigned mode)
{
    if (!on_card(path))
        return real(path, flags, mode);
    bus_log(bus_open_line(path, flags, mode));
    int fd = real(path, flags, mode);
    if (fd >= 0)
        bus_log_opened(fd, path);
    return fd;
}

}  // namespace

extern "C" {

int __wrap_open(const char *path, int flags, ...)
{
    OwnAllocations own;
    va_list args;
    va_start(args, flags);
    unsigned mode = mode_argument(flags, args);
    va_end(args);
    return logged_open(__real_open, path, flags, mode);
}

int __wrap_open64(const char *path, int flags, ...)
{
    OwnAllocations own;
    va_list args;
    va_start(args, flags);
    unsigned mode = mode_argument(flags, args);
    va_end(args);
    return logged_open(__real_open64, path, flags, mode);
}

int __wrap_close(int fd)
{
    OwnAllocations own;
    log_close(fd);
    return __real_close(fd);
}

DIR *__wrap_opendir(const char *path)
{
    OwnAllocations own;
    if (!on_card(path))
        return __real_opendir(path);
    log_path_call("opendir", path);
    DIR *dir = __real_opendir(path);
    if (dir != nullptr)
        bus_log_opened(dirfd(dir), path);
    return dir;
}

int __wrap_closedir(DIR *dir)
{
    OwnAllocations own;
    if (dir != nullptr)
        log_close(dirfd(dir));
    return __real_closedir(dir);
}

int __wrap_fclose(FILE *file)
{
    OwnAllocations own;
    if (file != nullptr)
        log_close(fileno(file));
    return __real_fclose(file);
}

int __wrap_access(const char *path, int mode)
{
    OwnAllocations own;
    if (on_card(path))
        log_path_call("access", path, " " + bus::access_mode((uint32_t)mode));
    return __real_access(path, mode);
}

int __wrap_rename(const char *from, const char *to)
{
    OwnAllocations own;
    if (on_card(from) || on_card(to))
        log_path_call("rename", from, " " + bus::quoted(to));
    return __real_rename(from, to);
}

int __wrap_unlink(const char *path)
{
    OwnAllocations own;
    if (on_card(path))
        log_path_call("unlink", path);
    return __real_unlink(path);
}

int __wrap_lstat(const char *path, void *status)
{
    OwnAllocations own;
    if (on_card(path))
        log_path_call("lstat", path);
    return __real_lstat(path, status);
}

int __wrap_lstat64(const char *path, void *status)
{
    OwnAllocations own;
    if (on_card(path))
        log_path_call("lstat", path);
    return __real_lstat64(path, status);
}

int __wrap_fstat(int fd, void *status)
{
    OwnAllocations own;
    log_fd_call("fstat", fd);
    return __real_fstat(fd, status);
}

int __wrap_fstat64(int fd, void *status)
{
    OwnAllocations own;
    log_fd_call("fstat", fd);
    return __real_fstat64(fd, status);
}

int __wrap_fsync(int fd)
{
    OwnAllocations own;
    log_fd_call("fsync", fd);
    int result = __real_fsync(fd);
    file_changed("fsync", fd);
    return result;
}

int __wrap_fchmod(int fd, mode_t mode)
{
    OwnAllocations own;
    log_fd_call("fchmod", fd, " " + bus::octal(mode));
    return __real_fchmod(fd, mode);
}

int __wrap_ftruncate(int fd, __off_t length)
{
    OwnAllocations own;
    log_fd_call("ftruncate", fd, " " + std::to_string((long long)length));
    int result = __real_ftruncate(fd, length);
    file_changed("ftruncate", fd);
    return result;
}

int __wrap_ftruncate64(int fd, __off64_t length)
{
    OwnAllocations own;
    log_fd_call("ftruncate", fd, " " + std::to_string((long long)length));
    int result = __real_ftruncate64(fd, length);
    file_changed("ftruncate", fd);
    return result;
}

ssize_t __wrap_write(int fd, const void *buffer, size_t count)
{
    OwnAllocations own;
    log_fd_call("write", fd, " " + std::to_string(count));
    ssize_t result = __real_write(fd, buffer, count);
    file_changed("write", fd);
    return result;
}

}  // extern "C"
