/* The bus tap: a qemu-user TCG plugin (plugin API version 1, qemu 7.2) that
 * tells the board, synchronously, what it cannot see in the shared memory
 * file: the stores to the layer controller's commit, page address and palette
 * registers and to the display status, and the load that ends every button
 * read. At each of them the guest waits until the board has handled the
 * event, so the board sees every commit with the memory as it was then and
 * can set the button levels before the next read.
 *
 * It learns the guest address of the register window from the mmap2 call that
 * maps physical 0xC0000000, and forgets it at the munmap. It also notes every
 * system call number in the mailbox, for the system-call check.
 *
 *   qemu-arm -plugin libboard_bus_tap.so,mem=/dev/mem PROGRAM
 *
 * Debian's qemu-user ships no qemu-plugin.h: the few declarations used are
 * written out below from the documented API. */
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/regs.h"
#include "tests/board/mailbox.h"

/* ---- qemu's plugin API, version 1 ---------------------------------------- */
extern "C" {
typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
typedef uint32_t qemu_plugin_meminfo_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_mem_rw { QEMU_PLUGIN_MEM_R = 1, QEMU_PLUGIN_MEM_W, QEMU_PLUGIN_MEM_RW };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_mem_cb_t)(unsigned int vcpu_index, qemu_plugin_meminfo_t info, uint64_t vaddr,
                                          void *userdata);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num,
                                              uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                                              uint64_t a6, uint64_t a7, uint64_t a8);
typedef void (*qemu_plugin_vcpu_syscall_ret_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_idx, int64_t num,
                                                  int64_t ret);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
void qemu_plugin_register_vcpu_mem_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_mem_cb_t cb,
                                      enum qemu_plugin_cb_flags flags, enum qemu_plugin_mem_rw rw, void *userdata);
unsigned int qemu_plugin_mem_size_shift(qemu_plugin_meminfo_t info);
bool qemu_plugin_mem_is_store(qemu_plugin_meminfo_t info);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);
void qemu_plugin_register_vcpu_syscall_ret_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_ret_cb_t cb);

extern __attribute__((visibility("default"))) const int qemu_plugin_version;
const int qemu_plugin_version = 1;
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                             int argc, char **argv);
}

/* ---- The guest ---------------------------------------------------------- */
enum : uint32_t {
    ARM_NR_MUNMAP = 91,
    ARM_NR_MMAP2 = 192,
    PHYS_REGISTERS_PAGE = PHYS_REGISTERS / 4096,   /* mmap2 counts the offset in 4 KiB pages */
    WINDOW_BYTES = REGISTER_WINDOW_SIZE,
    SPINS_BEFORE_SLEEP = 2000,
};

/* The register offsets whose accesses the board must see as they happen. */
static const uint32_t watched_stores[] = {MLC_TOP_CONTROL, MLC_L0_CONTROL, MLC_L1_CONTROL,
                                          MLC_L1_ADDRESS,  MLC_L1_PALETTE, DPC_STATUS};
static const uint32_t watched_load = GPIO_INPUT_LOW;      /* the second half of a button read */

static struct board_mailbox *mailbox;
static uint32_t sequence;
static uint64_t window;                  /* guest address of the register window, 0: not mapped */
static bool mapping_window;              /* the mmap2 under way maps it */
static pid_t board_pid;

static long futex(uint32_t *word, int op, uint32_t value, const struct timespec *timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

static void cpu_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("pause");
#endif
}

/* Hands the event to the board and waits until it has handled it. */
static void post(uint32_t kind, uint32_t offset, uint32_t bytes)
{
    uint32_t seq = ++sequence;
    mailbox->kind = kind;
    mailbox->offset = offset;
    mailbox->bytes = bytes;
    __atomic_store_n(&mailbox->posted, seq, __ATOMIC_RELEASE);
    futex(&mailbox->posted, FUTEX_WAKE, 1, NULL);

    const struct timespec nap = {0, 10 * 1000 * 1000};
    for (uint32_t spins = 0;; spins++) {
        uint32_t handled = __atomic_load_n(&mailbox->handled, __ATOMIC_ACQUIRE);
        if (handled == seq)
            break;
        if (spins < SPINS_BEFORE_SLEEP) {
            cpu_relax();
            continue;
        }
        futex(&mailbox->handled, FUTEX_WAIT, handled, &nap);
        if (getppid() != board_pid) {
            fprintf(stderr, "bus tap: the board is gone\n");
            _exit(125);
        }
    }
    if (__atomic_load_n(&mailbox->reply, __ATOMIC_ACQUIRE) == BOARD_REPLY_EXIT) {
        fflush(NULL);
        _exit((int)mailbox->status);
    }
}

static void on_access(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata)
{
    (void)vcpu;
    (void)userdata;
    if (window == 0 || vaddr < window || vaddr - window >= WINDOW_BYTES)
        return;
    uint32_t offset = (uint32_t)(vaddr - window);
    uint32_t bytes = 1u << qemu_plugin_mem_size_shift(info);
    if (!qemu_plugin_mem_is_store(info)) {
        if (offset == watched_load)
            post(BOARD_EVENT_LOAD, offset, bytes);
        return;
    }
    for (size_t i = 0; i < sizeof watched_stores / sizeof watched_stores[0]; i++)
        if (offset == watched_stores[i]) {
            post(BOARD_EVENT_STORE, offset, bytes);
            return;
        }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; i++)
        qemu_plugin_register_vcpu_mem_cb(qemu_plugin_tb_get_insn(tb, i), on_access, QEMU_PLUGIN_CB_NO_REGS,
                                         QEMU_PLUGIN_MEM_RW, NULL);
}

static void note_syscall(int64_t num)
{
    if (num >= 0 && num < BOARD_SYSCALL_SLOTS) {
        __atomic_fetch_or(&mailbox->syscalls[num / 32], 1u << (num % 32), __ATOMIC_RELAXED);
        return;
    }
    uint32_t count = mailbox->other_count;
    for (uint32_t i = 0; i < count; i++)
        if (mailbox->others[i] == (uint32_t)num)
            return;
    if (count < BOARD_OTHER_SYSCALLS) {
        mailbox->others[count] = (uint32_t)num;
        __atomic_store_n(&mailbox->other_count, count + 1, __ATOMIC_RELEASE);
    }
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)a3, (void)a4, (void)a5, (void)a7, (void)a8;
    note_syscall(num);
    mapping_window = num == ARM_NR_MMAP2 && (uint32_t)a6 == PHYS_REGISTERS_PAGE && (uint32_t)a2 == WINDOW_BYTES;
    if (num == ARM_NR_MUNMAP && window != 0 && (uint32_t)a1 == window)
        window = 0;
}

static void on_syscall_return(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, int64_t ret)
{
    (void)id, (void)vcpu;
    /* A guest address, or -4095..-1 for an error. */
    if (num == ARM_NR_MMAP2 && mapping_window && (uint32_t)ret < 0xFFFFF001u)
        window = (uint32_t)ret;
    mapping_window = false;
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                             int argc, char **argv)
{
    (void)info;
    const char *mem = NULL;
    for (int i = 0; i < argc; i++)
        if (strncmp(argv[i], "mem=", 4) == 0)
            mem = argv[i] + 4;
    if (mem == NULL) {
        fprintf(stderr, "bus tap: needs mem=FILE, the board's memory file\n");
        return -1;
    }
    int fd = open(mem, O_RDWR);
    void *page = fd < 0 ? MAP_FAILED
                        : mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, BOARD_MAILBOX_PHYS);
    if (page == MAP_FAILED) {
        fprintf(stderr, "bus tap: cannot map the mailbox in %s: %s\n", mem, strerror(errno));
        return -1;
    }
    close(fd);
    mailbox = (struct board_mailbox *)page;
    if (__atomic_load_n(&mailbox->magic, __ATOMIC_ACQUIRE) != BOARD_MAILBOX_MAGIC) {
        fprintf(stderr, "bus tap: no board is running on %s\n", mem);
        return -1;
    }
    board_pid = getppid();
    sequence = __atomic_load_n(&mailbox->posted, __ATOMIC_ACQUIRE);
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_vcpu_syscall_ret_cb(id, on_syscall_return);
    return 0;
}
