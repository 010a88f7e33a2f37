// The board's speed test: a plain busy loop, as a handheld program runs one.
// Like a real program it maps the register window through /dev/mem first,
// so the bus tap checks a live window at every memory access, then spins,
// reading a register now and then and writing one back less often (a store
// the board logs, and progress for its watchdog). A pass of the spin is six
// instructions: it steps a pseudo-random number and stores it (one memory
// access), or with "load-store" adds to a counter in memory (a load and a
// store, as dense as memory traffic gets).
//
//   busy_loop PASSES [load-store]
//
// It maps /dev/mem: run it only on the board or in a sandbox whose /dev/mem
// is a stand-in file (bench/stand_in_dev.sh), never on a desktop's own /dev.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/handheld/mmio.h"
#include "platform/handheld/sys.h"
#include "platform/regs.h"

namespace {

const unsigned long read_every = 1ul << 12;     // passes between two register reads
const unsigned long write_every = 1ul << 20;    // and between two register writes

volatile uint32_t counter;

bool parse_passes(const char *text, unsigned long &passes)
{
    char *end = NULL;
    errno = 0;
    unsigned long value = strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    passes = value;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned long passes = 0;
    bool load_store = argc == 3 && strcmp(argv[2], "load-store") == 0;
    if ((argc != 2 && !load_store) || !parse_passes(argv[1], passes)) {
        fputs("usage: busy_loop PASSES [load-store]\n", stderr);
        return 2;
    }
    int fd = sys_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        fprintf(stderr, "busy_loop: cannot open /dev/mem: %s\n", strerror(errno));
        return 1;
    }
    void *mapped = sys_mmap(NULL, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS_REGISTERS);
    sys_close(fd);
    if (mapped == MAP_FAILED) {
        fprintf(stderr, "busy_loop: cannot map the register window: %s\n", strerror(errno));
        return 1;
    }
    volatile void *window = mapped;

    // Runs of passes between two register reads: the inner loops are the
    // busy loop itself.
    uint32_t seen = 0;
    unsigned long runs = 0;
    for (unsigned long done = 0; done < passes; runs++) {
        seen += reg_read16(window, GPIO_INPUT_HIGH);
        if (runs % (write_every / read_every) == 0)
            reg_write32(window, MLC_L0_HSTRIDE, reg_read32(window, MLC_L0_HSTRIDE));
        unsigned long run = passes - done < read_every ? passes - done : read_every;
        if (load_store) {
            for (unsigned long i = 0; i < run; i++)
                counter += (uint32_t)i;
        } else {
            uint32_t x = counter;
            for (unsigned long i = 0; i < run; i++) {
                x = x * 1664525u + 1013904223u;
                x ^= x >> 13;
                counter = x;
            }
        }
        done += run;
    }
    printf("busy_loop: %lu passes, counter 0x%08x, inputs 0x%08x\n", passes, (unsigned)counter, (unsigned)seen);
    sys_munmap(mapped, REGISTER_WINDOW_SIZE);
    return 0;
}
