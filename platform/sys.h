// Device files, the tick source, process calls and the file-system flush,
// in their POSIX shapes.
// The backend chosen at build time decides what they reach.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#if defined(WIZ_BACKEND_HANDHELD)
#include "platform/handheld/sys.h"
#else
// The simulated handheld: device files, clock and process calls are
// modelled, by the model's own functions in its namespace.
namespace sim {
int sys_open(const char *path, int flags);
int sys_close(int fd);
int sys_ioctl(int fd, unsigned long request, void *arg);
ssize_t sys_write(int fd, const void *buffer, size_t count);
void *sys_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);
int sys_munmap(void *address, size_t length);
clock_t sys_clock(void);
int sys_usleep(unsigned int microseconds);
int sys_chdir(const char *path);
int sys_execv(const char *path, char *const argv[]);
void sys_sync(void);
}  // namespace sim
using sim::sys_open;
using sim::sys_close;
using sim::sys_ioctl;
using sim::sys_write;
using sim::sys_mmap;
using sim::sys_munmap;
using sim::sys_clock;
using sim::sys_usleep;
using sim::sys_chdir;
using sim::sys_execv;
using sim::sys_sync;
#endif

enum { SYS_EXECL_MAX_ARGS = 16 };

// execl on top of execv, so that both backends share one form of exec.
static inline int sys_execl(const char *path, const char *arg0, ...)
{
    char *argv[SYS_EXECL_MAX_ARGS + 1];
    int count = 0;
    va_list args;
    va_start(args, arg0);
    for (const char *arg = arg0; arg != NULL && count < SYS_EXECL_MAX_ARGS; arg = va_arg(args, const char *))
        argv[count++] = (char *)arg;
    va_end(args);
    argv[count] = NULL;
    return sys_execv(path, argv);
}
