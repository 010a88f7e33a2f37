// The handheld: the plain system calls, nothing added.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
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
// Processor time in microseconds, reduced modulo 2^32: what a clock() with a
// 32-bit clock_t gives when it wraps. musl's clock() instead returns -1 for
// good once 2,147 s of processor time are used, and processor time survives
// execv, so a long session would freeze every later wait. The waits take
// unsigned differences and need nothing more.
static inline clock_t sys_clock(void)
{
    struct timespec now;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return (clock_t)-1;
    return (clock_t)((uint32_t)now.tv_sec * 1000000u + (uint32_t)now.tv_nsec / 1000u);
}
static inline int sys_usleep(unsigned int microseconds) { return usleep(microseconds); }
static inline int sys_chdir(const char *path) { return chdir(path); }
static inline int sys_execv(const char *path, char *const argv[]) { return execv(path, argv); }
static inline void sys_sync(void) { sync(); }
