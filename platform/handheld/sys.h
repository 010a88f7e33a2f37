// The handheld: the plain system calls, nothing added.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

static inline int sys_open(const char *path, int flags) { return open(path, flags); }
static inline int sys_close(int fd) { return close(fd); }
static inline int sys_ioctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }
static inline ssize_t sys_write(int fd, const void *buffer, size_t count) { return write(fd, buffer, count); }
static inline void *sys_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return mmap(address, length, protection, flags, fd, offset);
}
static inline int sys_munmap(void *address, size_t length) { return munmap(address, length); }
static inline clock_t sys_clock(void) { return clock(); }
static inline int sys_usleep(unsigned int microseconds) { return usleep(microseconds); }
static inline int sys_chdir(const char *path) { return chdir(path); }
static inline int sys_execv(const char *path, char *const argv[]) { return execv(path, argv); }
static inline void sys_sync(void) { sync(); }
