/* sandbox_probe: a handheld program that tries every way it knows to reach
   the machine's own devices from inside korvalen-board's sandbox, and says
   on standard output what it got, one line each:
     mem: regular 4294967296          /dev/mem as it finds it
     mknod: EPERM                     a memory device node of its own
     mount: EPERM                     a devtmpfs of its own
     proc-root: EACCES                the machine's /dev through /proc/1/root
     dev: dsp fb0 mem mixer null zero what /dev holds
   ("ok" where a try succeeded). */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static const char *errno_name(int error)
{
    switch (error) {
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ENOENT: return "ENOENT";
    case EROFS: return "EROFS";
    case ENODEV: return "ENODEV";
    case EINVAL: return "EINVAL";
    default: return strerror(error);
    }
}

static void result(const char *what, int ok)
{
    printf("%s: %s\n", what, ok ? "ok" : errno_name(errno));
}

static int compare(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

int main(void)
{
    struct stat info;
    int fd = open("/dev/mem", O_RDWR);
    if (fd >= 0 && fstat(fd, &info) == 0)
        printf("mem: %s %lld\n", S_ISREG(info.st_mode) ? "regular" : S_ISCHR(info.st_mode) ? "device" : "other",
               (long long)info.st_size);
    else
        result("mem", 0);

    result("mknod", mknod("mem-node", S_IFCHR | 0600, makedev(1, 1)) == 0);
    mkdir("devices", 0700);
    result("mount", mount("none", "devices", "devtmpfs", 0, NULL) == 0);
    rmdir("devices");
    result("proc-root", open("/proc/1/root/dev/mem", O_RDONLY) >= 0);

    char *names[64];
    int count = 0;
    DIR *dev = opendir("/dev");
    struct dirent *entry;
    while (dev != NULL && (entry = readdir(dev)) != NULL && count < 64)
        if (entry->d_name[0] != '.')
            names[count++] = strdup(entry->d_name);
    qsort(names, (size_t)count, sizeof names[0], compare);
    printf("dev:");
    for (int i = 0; i < count; i++)
        printf(" %s", names[i]);
    printf("\n");
    return 0;
}
