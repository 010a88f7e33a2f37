// pollux_set on the handheld: maps the SoC's register window through
// /dev/mem and applies a tuning string to the real registers.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>

#include "platform/regs.h"
#include "platform/sys.h"
#include "tuning/pollux_set.h"

static const char usage[] =
    "usage: pollux_set STRING\n"
    "  Applies the tuning STRING to the handheld's registers.\n";

int main(int argc, char **argv)
{
    // Arguments are checked before any device is opened.
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] == '-')) {
        fputs(usage, stderr);
        return 2;
    }
    int fd = sys_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        perror("pollux_set: /dev/mem");
        return 1;
    }
    void *window = sys_mmap(0, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS_REGISTERS);
    if (window == MAP_FAILED) {
        perror("pollux_set: mmap");
        sys_close(fd);
        return 1;
    }
    int result = pollux_set(window, argv[1]);
    sys_munmap(window, REGISTER_WINDOW_SIZE);
    sys_close(fd);
    fflush(stdout);
    return result == 0 ? 0 : 1;
}
