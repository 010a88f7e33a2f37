/* The bus tap: a qemu-user TCG plugin (plugin API version 1, qemu 7.2) that
 * sees the program at its two edges, the register window and the system
 * calls, and tells the board what it cannot see in the shared memory file.
 * The board changes registers only while the program waits at a post.
 *
 * - Every access to the register window is checked against the register map
 *   that the board leaves in the mailbox (the simulated handheld's): a known
 *   register, its width, aligned. Any other access is posted to the board,
 *   with the instruction's address, and ends the run.
 * - Stores to the layer controller's commit, page address and palette
 *   registers, to the display status and to the two update bits' registers,
 *   the load that ends every button read and loads of the display status
 *   are posted: the guest waits
 *   until the board has handled them, so the board sees every commit with
 *   the memory as it was then and can set the button levels before the
 *   next read.
 * - Every register store, and every system call that reaches a device, the
 *   card or the process, goes to the bus log (log=FILE), in the lines of
 *   platform/simulated/bus_record.h that the simulated handheld writes for
 *   the same run. Arguments in guest memory (paths, argument vectors, sleep
 *   lengths, control request words) are read there: user-mode qemu keeps
 *   the guest's memory at a fixed offset in its own, which an instruction's
 *   host address gives away.
 * - What the program did last (the last register access, the last system
 *   call) and a progress count stand in the mailbox for the board's
 *   watchdog, and every block's executions in the block table
 *   (board/tap/block_counts.h), from which it finds the code running.
 *
 * It also notes every system call number in the mailbox, for the
 * system-call check, and with profile=FILE it counts the instructions per
 * block and call, frame by frame (profile.h).
 *
 * - The sound device stand-ins, regular files on the board, answer the
 *   program's OSS requests as the handheld's devices do (sound_listener.h).
 * - The program's heap is held to the limit the board leaves in the mailbox
 *   (heap_limit.h): past it, its allocations fail as on a handheld whose
 *   memory is gone.
 *
 *   qemu-arm -B 0x4000000000 -plugin libkorvalen-board-tap.so,mem=/dev/mem,log=FILE[,dsp=FILE,mixer=FILE][,profile=FILE] PROGRAM
 *
 * dsp= and mixer= name the sound device stand-ins (/dev/dsp, /dev/mixer);
 * -B puts the guest where the heap limit looks for it (BOARD_GUEST_BASE).
 */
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
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "board/mailbox.h"
#include "board/tap/block_counts.h"
#include "board/tap/heap_limit.h"
#include "board/tap/qemu_plugin_api.h"
#include "board/tap/profile.h"
#include "board/tap/sound_listener.h"

extern "C" __attribute__((visibility("default"))) const int qemu_plugin_version = 1;

namespace {

/* ---- The guest: ARM EABI ------------------------------------------------- */
enum : uint32_t {
    NR_UNLINK = 10, NR_EXECVE = 11, NR_CHDIR = 12, NR_OPEN = 5, NR_CLOSE = 6, NR_WRITE = 4, NR_ACCESS = 33,
    NR_SYNC = 36, NR_RENAME = 38, NR_IOCTL = 54, NR_GETTIMEOFDAY = 78, NR_MUNMAP = 91, NR_FTRUNCATE = 93,
    NR_FCHMOD = 94, NR_FSYNC = 118, NR_NANOSLEEP = 162, NR_MMAP2 = 192, NR_FTRUNCATE64 = 194, NR_STAT64 = 195,
    NR_LSTAT64 = 196, NR_FSTAT64 = 197, NR_CLOCK_GETTIME = 263, NR_CLOCK_NANOSLEEP = 265, NR_OPENAT = 322,
    NR_FSTATAT64 = 327, NR_UNLINKAT = 328, NR_RENAMEAT = 329, NR_FACCESSAT = 334, NR_STATX = 397,
    NR_CLOCK_GETTIME64 = 403, NR_CLOCK_NANOSLEEP_TIME64 = 407,
};
const int32_t AT_FDCWD_ARM = -100;
const uint32_t AT_SYMLINK_NOFOLLOW_ARM = 0x100, AT_EMPTY_PATH_ARM = 0x1000;
const uint32_t O_DIRECTORY_ARM = 040000;
// ARM's open flags; O_LARGEFILE is musl's, added to every open.
const sim::bus::OpenFlags arm_open_flags = {0100,     0200,     0400,     01000,     02000,     04000,
                                            04010000, 010000,   040000,   0100000,   02000000,  0400000};
const uint32_t MMAP2_PAGE = 4096;        // mmap2 counts its offset in pages

/* The registers whose stores the board must see as they happen: the commits,
 * page address and palette port it latches, the display status whose flag it
 * keeps, and the two update bits it clears. */
const uint32_t watched_stores[] = {MLC_TOP_CONTROL, MLC_L0_CONTROL, MLC_L1_CONTROL, MLC_L1_ADDRESS,
                                   MLC_L1_PALETTE,  DPC_STATUS,     CLK_MODE,       MEMC_TIMING1};
// The second half of a button read, and the display status, whose frame
// flag the board raises only while the program waits at a post.
const uint32_t watched_loads[] = {GPIO_INPUT_LOW, DPC_STATUS};
const uint32_t spins_before_sleep = 2000;

struct board_mailbox *mailbox;
uint32_t sequence;
pid_t board_pid;
uint8_t register_width[REGISTER_WINDOW_SIZE / 2];   // by offset / 2: 16, 32, or 0
uintptr_t guest_base;                    // host address of guest address 0
bool guest_base_known;
bool holding_heap;                       // the board has set a heap limit
FILE *bus_log;

// What a descriptor of the program's was opened as.
std::map<int32_t, std::string> files;

// A mapping of a file the program opened.
struct Mapping {
    uint32_t start, length;              // guest addresses
    std::string path;
    uint64_t offset;                     // into the file
};
std::vector<Mapping> mappings;

// Mappings that reach the register window, for the check at every access.
struct Window {
    uint32_t start, end;                 // guest addresses
    uint32_t first_offset;               // the register offset at start
};
std::vector<Window> windows;

// The guest addresses from the first window's start to the last one's end
// (none: 0 bytes), so that an access elsewhere, nearly every one, costs a
// subtraction and a compare.
uint64_t windows_start, windows_bytes;

void windows_changed()
{
    uint64_t start = UINT64_MAX, end = 0;
    for (const Window &w : windows) {
        start = std::min<uint64_t>(start, w.start);
        end = std::max<uint64_t>(end, w.end);
    }
    windows_start = windows.empty() ? 0 : start;
    windows_bytes = windows.empty() ? 0 : end - start;
}

// An open or a mapping waits for its result.
std::string opening;
bool open_pending;
Mapping mapping;
bool map_pending;

template <typename T>
void relaxed_store(T &word, T value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

long futex(uint32_t *word, int op, uint32_t value, const struct timespec *timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("pause");
#endif
}

// The first failure to write the log is kept for the board, which says
// why the log is incomplete; the lines after it are still tried.
void note_log_failure()
{
    if (bus_log != NULL && ferror(bus_log) && mailbox->log_error == 0)
        __atomic_store_n(&mailbox->log_error, errno != 0 ? errno : EIO, __ATOMIC_RELEASE);
}

void flush_log()
{
    if (bus_log != NULL && fflush(bus_log) != 0)
        note_log_failure();
}

void log_line(const std::string &line)
{
    if (bus_log == NULL)
        return;
    if (fprintf(bus_log, "%s\n", line.c_str()) < 0)
        note_log_failure();
}

/* Hands the event to the board and waits until it has handled it. */
void post(uint32_t kind, uint32_t offset, uint32_t bytes, bool store, uint32_t pc)
{
    uint32_t seq = ++sequence;
    mailbox->kind = kind;
    mailbox->offset = offset;
    mailbox->bytes = bytes;
    mailbox->store = store;
    mailbox->pc = pc;
    __atomic_store_n(&mailbox->posted, seq, __ATOMIC_RELEASE);
    futex(&mailbox->posted, FUTEX_WAKE, 1, NULL);

    const struct timespec nap = {0, 10 * 1000 * 1000};
    for (uint32_t spins = 0;; spins++) {
        uint32_t handled = __atomic_load_n(&mailbox->handled, __ATOMIC_ACQUIRE);
        if (handled == seq)
            break;
        if (spins < spins_before_sleep) {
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
        tap_profile::dump();
        fflush(NULL);
        _exit((int)mailbox->status);
    }
}

/* ---- The register window ---------------------------------------------- */

// The register offset of a guest address, if it lies in a mapping of the window.
bool window_offset(uint64_t vaddr, uint32_t &offset)
{
    for (const Window &w : windows)
        if (vaddr >= w.start && vaddr < w.end) {
            offset = w.first_offset + (uint32_t)(vaddr - w.start);
            return true;
        }
    return false;
}

uint32_t host_load(uint64_t vaddr, uint32_t bytes)
{
    const volatile void *at = (const volatile void *)(guest_base + (uintptr_t)vaddr);
    return bytes == 2 ? *(const volatile uint16_t *)at : *(const volatile uint32_t *)at;
}

// An access that may reach the register window: kept out of on_access so
// that its fast path saves no registers.
__attribute__((noinline)) void check_access(qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata)
{
    uint32_t offset;
    if (!window_offset(vaddr, offset))
        return;
    uint32_t pc = (uint32_t)(uintptr_t)userdata;
    uint32_t bytes = 1u << qemu_plugin_mem_size_shift(info);
    bool store = qemu_plugin_mem_is_store(info);
    relaxed_store(mailbox->access_pc, pc);
    relaxed_store(mailbox->access_offset, offset);
    relaxed_store(mailbox->access_bytes, bytes);
    relaxed_store(mailbox->access_store, (uint32_t)store);
    relaxed_store(mailbox->accesses, mailbox->accesses + 1);

    // A known register, of this width, on its own offset: what the model answers.
    if (offset % 2 != 0 || register_width[offset / 2] != bytes * 8) {
        post(BOARD_EVENT_REFUSED, offset, bytes, store, pc);
        return;
    }
    if (!store) {
        for (uint32_t watched : watched_loads)
            if (offset == watched)
                post(BOARD_EVENT_LOAD, offset, bytes, false, pc);
        return;
    }
    relaxed_store(mailbox->progress, mailbox->progress + 1);
    // The store has been made; the board changes nothing before its post.
    log_line(sim::bus::store_line(offset, (int)bytes * 8, host_load(vaddr, bytes)));
    for (uint32_t watched : watched_stores)
        if (offset == watched) {
            post(BOARD_EVENT_STORE, offset, bytes, true, pc);
            return;
        }
}

// Every memory access of the program: one outside the windows' span (in
// unsigned arithmetic, an address below it too) ends here.
void on_access(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata)
{
    (void)vcpu;
    if (vaddr - windows_start >= windows_bytes)
        return;
    check_access(info, vaddr, userdata);
}

void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    tap::count_block(tb);
    if (tap_profile::enabled())
        tap_profile::on_translate(tb);
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        uint64_t vaddr = qemu_plugin_insn_vaddr(insn);
        if (!guest_base_known && qemu_plugin_insn_haddr(insn) != NULL) {
            guest_base = (uintptr_t)qemu_plugin_insn_haddr(insn) - (uintptr_t)vaddr;
            guest_base_known = true;
            // The listener knows the guest's memory by where the board has qemu put it.
            if (holding_heap && guest_base != BOARD_GUEST_BASE) {
                fprintf(stderr, "bus tap: the program's heap is not held to its limit: qemu-arm put the guest at "
                                "%#llx, not at %#llx (-B)\n",
                        (unsigned long long)guest_base, (unsigned long long)BOARD_GUEST_BASE);
                board_tap::heap_listener_ready(false);
            }
        }
        qemu_plugin_register_vcpu_mem_cb(insn, on_access, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW,
                                         (void *)(uintptr_t)vaddr);
    }
}

/* ---- Guest memory ------------------------------------------------------ */

// Copies guest memory; false where the guest has none.
bool read_guest(uint64_t address, void *to, size_t bytes)
{
    if (!guest_base_known || address == 0)
        return false;
    struct iovec local = {to, bytes};
    struct iovec remote = {(void *)(guest_base + (uintptr_t)address), bytes};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)bytes;
}

std::string guest_string(uint64_t address)
{
    std::string text;
    for (;;) {
        char c;
        if (text.size() >= 4096 || !read_guest(address + text.size(), &c, 1) || c == '\0')
            return text;
        text += c;
    }
}

std::string quoted_guest_string(uint64_t address) { return sim::bus::quoted(guest_string(address).c_str()); }

uint32_t guest_word(uint64_t address)
{
    uint32_t word = 0;
    read_guest(address, &word, sizeof word);
    return word;
}

/* ---- System calls ---------------------------------------------------------- */

const std::string *file_of(uint64_t fd)
{
    auto it = files.find((int32_t)fd);
    return it == files.end() ? NULL : &it->second;
}

void log_file_call(const char *call, uint64_t fd, const std::string &rest = "")
{
    if (const std::string *path = file_of(fd))
        log_line(std::string(call) + " " + sim::bus::quoted(path->c_str()) + rest);
}

void log_open(uint64_t path_address, uint32_t flags, uint32_t mode)
{
    std::string path = guest_string(path_address);
    // musl's opendir is an open of the folder with flags of its own.
    if (flags & O_DIRECTORY_ARM) {
        log_line("opendir " + sim::bus::quoted(path.c_str()));
    } else {
        std::string line = "open " + sim::bus::quoted(path.c_str()) + " " + sim::bus::open_flags(flags, arm_open_flags);
        if (flags & arm_open_flags.creat)
            line += " " + sim::bus::octal(mode);
        log_line(line);
    }
    opening = path;
    open_pending = true;
}

// A status query: of a path, of a descriptor (an empty path), of a link itself.
void log_stat(int32_t dirfd, uint64_t path_address, uint32_t flags)
{
    std::string path = guest_string(path_address);
    if (path.empty() && (flags & AT_EMPTY_PATH_ARM))
        log_file_call("fstat", (uint32_t)dirfd);
    else
        log_line(std::string(flags & AT_SYMLINK_NOFOLLOW_ARM ? "lstat " : "stat ") + sim::bus::quoted(path.c_str()));
}

void log_sleep(int64_t seconds, int64_t nanoseconds)
{
    if (nanoseconds % 1000 == 0)
        log_line("usleep " + std::to_string(seconds * 1000000 + nanoseconds / 1000));
    else
        log_line("nanosleep " + std::to_string(seconds) + " " + std::to_string(nanoseconds));
}

void log_ioctl(uint64_t fd, uint32_t request, uint64_t argument)
{
    const std::string *path = file_of(fd);
    if (path == NULL)
        return;
    std::string line = "ioctl " + sim::bus::quoted(path->c_str()) + " " + sim::bus::hex(request);
    uint32_t words = ((request >> 16) & 0x3FFF) / 4;    // the argument's size
    for (uint32_t i = 0; argument != 0 && i < words; i++)
        line += " " + std::to_string((int32_t)guest_word(argument + 4 * i));
    log_line(line);
}

void log_execve(uint64_t path, uint64_t argv)
{
    std::string line = "execve " + quoted_guest_string(path);
    for (uint32_t i = 0; argv != 0 && i < 4096; i++) {
        uint32_t arg = guest_word(argv + 4 * i);
        if (arg == 0)
            break;
        line += " " + quoted_guest_string(arg);
    }
    log_line(line);
    // The process is replaced by the program started.
    flush_log();
}

void log_munmap(uint32_t address, uint32_t length)
{
    for (size_t i = 0; i < mappings.size(); i++) {
        const Mapping &m = mappings[i];
        if (address < m.start || address - m.start >= m.length)
            continue;
        log_line("munmap " + sim::bus::quoted(m.path.c_str()) + " " + sim::bus::hex(m.offset + (address - m.start)) +
                 " " + sim::bus::hex(length));
        if (address == m.start && length >= m.length)
            mappings.erase(mappings.begin() + (long)i);
        break;
    }
    // No register is reached through an address given up.
    std::vector<Window> kept;
    for (const Window &w : windows)
        if (w.end <= address || w.start >= (uint64_t)address + length)
            kept.push_back(w);
    windows = kept;
    windows_changed();
}

void log_mmap(uint32_t length, uint32_t protection, uint32_t flags, uint64_t fd, uint32_t page)
{
    const std::string *path = file_of(fd);
    if (path == NULL)
        return;
    uint64_t offset = (uint64_t)page * MMAP2_PAGE;
    log_line("mmap " + sim::bus::quoted(path->c_str()) + " " + sim::bus::hex(offset) + " " + sim::bus::hex(length) +
             " " + sim::bus::protection(protection) + " " + sim::bus::mapping_flags(flags));
    mapping = Mapping{0, length, *path, offset};
    map_pending = true;
}

void mapped(uint32_t start)
{
    mapping.start = start;
    mappings.push_back(mapping);
    if (mapping.path != "/dev/mem")
        return;
    // The part of the mapping that lies in the register window.
    const uint64_t window_first = PHYS_REGISTERS, window_end = window_first + REGISTER_WINDOW_SIZE;
    uint64_t first = mapping.offset, last = mapping.offset + mapping.length;
    uint64_t from = std::max(first, window_first), to = std::min(last, window_end);
    if (from < to)
        windows.push_back(Window{start + (uint32_t)(from - first), start + (uint32_t)(to - first),
                                 (uint32_t)(from - PHYS_REGISTERS)});
    windows_changed();
}

void note_syscall(int64_t num)
{
    uint32_t count = __atomic_load_n(&mailbox->system_calls, __ATOMIC_RELAXED);
    relaxed_store(mailbox->system_calls, count + 1);
    relaxed_store(mailbox->last_call, (uint32_t)num);
    if (num != NR_CLOCK_GETTIME && num != NR_CLOCK_GETTIME64 && num != NR_GETTIMEOFDAY)
        relaxed_store(mailbox->progress, mailbox->progress + 1);
    if (num >= 0 && num < BOARD_SYSCALL_SLOTS) {
        __atomic_fetch_or(&mailbox->syscalls[num / 32], 1u << (num % 32), __ATOMIC_RELAXED);
        return;
    }
    uint32_t others = mailbox->other_count;
    for (uint32_t i = 0; i < others; i++)
        if (mailbox->others[i] == (uint32_t)num)
            return;
    if (others < BOARD_OTHER_SYSCALLS) {
        mailbox->others[others] = (uint32_t)num;
        __atomic_store_n(&mailbox->other_count, others + 1, __ATOMIC_RELEASE);
    }
}

void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)a7, (void)a8;
    note_syscall(num);
    const uint64_t args[6] = {a1, a2, a3, a4, a5, a6};
    board_tap::heap_call_begins(num, args);
    using sim::bus::quoted;
    switch (num) {
    case NR_OPEN:
        log_open(a1, (uint32_t)a2, (uint32_t)a3);
        break;
    case NR_OPENAT:
        log_open(a2, (uint32_t)a3, (uint32_t)a4);
        break;
    case NR_CLOSE:
        log_file_call("close", a1);
        files.erase((int32_t)a1);
        break;
    case NR_WRITE:
        log_file_call("write", a1, " " + std::to_string((uint32_t)a3));
        board_tap::sound_write_begins((int32_t)a1);  // the sound stand-in plays what it is given
        break;
    case NR_IOCTL:
        log_ioctl(a1, (uint32_t)a2, a3);
        break;
    case NR_MMAP2:
        log_mmap((uint32_t)a2, (uint32_t)a3, (uint32_t)a4, a5, (uint32_t)a6);
        break;
    case NR_MUNMAP:
        log_munmap((uint32_t)a1, (uint32_t)a2);
        break;
    case NR_NANOSLEEP: {
        int32_t ts[2] = {0, 0};
        read_guest(a1, ts, sizeof ts);
        log_sleep(ts[0], ts[1]);
        break;
    }
    case NR_CLOCK_NANOSLEEP: {
        int32_t ts[2] = {0, 0};
        read_guest(a3, ts, sizeof ts);
        log_sleep(ts[0], ts[1]);
        break;
    }
    case NR_CLOCK_NANOSLEEP_TIME64: {
        int64_t ts[2] = {0, 0};
        read_guest(a3, ts, sizeof ts);
        log_sleep(ts[0], ts[1]);
        break;
    }
    case NR_CHDIR:
        log_line("chdir " + quoted_guest_string(a1));
        break;
    case NR_EXECVE:
        log_execve(a1, a2);
        // The process is replaced by the program started: the counts so far.
        tap_profile::dump();
        break;
    case NR_ACCESS:
        log_line("access " + quoted_guest_string(a1) + " " + sim::bus::access_mode((uint32_t)a2));
        break;
    case NR_FACCESSAT:
        log_line("access " + quoted_guest_string(a2) + " " + sim::bus::access_mode((uint32_t)a3));
        break;
    case NR_RENAME:
        log_line("rename " + quoted_guest_string(a1) + " " + quoted_guest_string(a2));
        break;
    case NR_RENAMEAT:
        log_line("rename " + quoted_guest_string(a2) + " " + quoted_guest_string(a4));
        break;
    case NR_UNLINK:
        log_line("unlink " + quoted_guest_string(a1));
        break;
    case NR_UNLINKAT:
        log_line("unlink " + quoted_guest_string(a2));
        break;
    case NR_STATX:
        log_stat((int32_t)a1, a2, (uint32_t)a3);
        break;
    case NR_FSTATAT64:
        log_stat((int32_t)a1, a2, (uint32_t)a4);
        break;
    case NR_STAT64:
        log_stat(AT_FDCWD_ARM, a1, 0);
        break;
    case NR_LSTAT64:
        log_stat(AT_FDCWD_ARM, a1, AT_SYMLINK_NOFOLLOW_ARM);
        break;
    case NR_FSTAT64:
        log_file_call("fstat", a1);
        break;
    case NR_FSYNC:
        log_file_call("fsync", a1);
        break;
    case NR_FCHMOD:
        log_file_call("fchmod", a1, " " + sim::bus::octal((uint32_t)a2));
        break;
    case NR_FTRUNCATE:
        log_file_call("ftruncate", a1, " " + std::to_string((uint32_t)a2));
        break;
    case NR_FTRUNCATE64:   // the 64-bit length in an even register pair: r2, r3
        log_file_call("ftruncate", a1, " " + std::to_string((uint32_t)a3 | (uint64_t)(uint32_t)a4 << 32));
        break;
    case NR_SYNC:
        log_line("sync");
        break;
    }
}

void on_syscall_return(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, int64_t ret)
{
    (void)id, (void)vcpu;
    // A descriptor or guest address, or -4095..-1 for an error.
    bool ok = (uint32_t)ret < 0xFFFFF001u;
    if ((num == NR_OPEN || num == NR_OPENAT) && open_pending && ok)
        files[(int32_t)ret] = opening;
    if (num == NR_MMAP2 && map_pending && ok)
        mapped((uint32_t)ret);
    if (num == NR_WRITE)
        board_tap::sound_write_ends(ret);
    board_tap::heap_call_ends(num, ret);
    open_pending = false;
    map_pending = false;
}

void flush_at_exit(qemu_plugin_id_t id, void *userdata)
{
    (void)id, (void)userdata;
    flush_log();
    tap_profile::dump();
}

}  // namespace

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                             int argc, char **argv)
{
    (void)info;
    const char *mem = NULL, *log = NULL, *profile = NULL;
    const char *dsp = "/dev/dsp", *mixer = "/dev/mixer";   // the sound device stand-ins
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "profile=", 8) == 0)
            profile = argv[i] + 8;
        if (strncmp(argv[i], "mem=", 4) == 0)
            mem = argv[i] + 4;
        if (strncmp(argv[i], "log=", 4) == 0)
            log = argv[i] + 4;
        if (strncmp(argv[i], "dsp=", 4) == 0)
            dsp = argv[i] + 4;
        if (strncmp(argv[i], "mixer=", 6) == 0)
            mixer = argv[i] + 6;
    }
    if (mem == NULL) {
        fprintf(stderr, "bus tap: needs mem=FILE, the board's memory file\n");
        return -1;
    }
    int fd = open(mem, O_RDWR | O_CLOEXEC);
    void *page = fd < 0 ? MAP_FAILED
                        : mmap(NULL, BOARD_MAILBOX_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, BOARD_MAILBOX_PHYS);
    if (page == MAP_FAILED) {
        fprintf(stderr, "bus tap: cannot map the mailbox in %s: %s\n", mem, strerror(errno));
        return -1;
    }
    mailbox = (struct board_mailbox *)page;
    if (__atomic_load_n(&mailbox->magic, __ATOMIC_ACQUIRE) != BOARD_MAILBOX_MAGIC) {
        fprintf(stderr, "bus tap: no board is running on %s\n", mem);
        close(fd);
        return -1;
    }
    bool counting = tap::open_block_counts(fd, mailbox);
    int why = errno;
    close(fd);
    if (!counting) {
        fprintf(stderr, "bus tap: cannot map the block table in %s: %s\n", mem, strerror(why));
        return -1;
    }
    for (uint32_t i = 0; i < mailbox->register_count && i < BOARD_REGISTER_SLOTS; i++) {
        const struct board_register &r = mailbox->registers[i];
        if (r.offset < REGISTER_WINDOW_SIZE && r.offset % 2 == 0)
            register_width[r.offset / 2] = (uint8_t)r.width;
    }
    if (log != NULL) {
        bus_log = fopen(log, "we");
        if (bus_log == NULL) {
            fprintf(stderr, "bus tap: cannot write the bus log %s: %s\n", log, strerror(errno));
            return -1;
        }
        static char buffer[1 << 20];
        setvbuf(bus_log, buffer, _IOFBF, sizeof buffer);
    }
    if (profile != NULL && !tap_profile::start(id, profile, &mailbox->frame))
        return -1;
    board_pid = getppid();
    sequence = __atomic_load_n(&mailbox->posted, __ATOMIC_ACQUIRE);
    holding_heap = board_tap::heap_start(mailbox);
    board_tap::sound_start(mailbox, dsp, mixer, holding_heap);
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_vcpu_syscall_ret_cb(id, on_syscall_return);
    qemu_plugin_register_atexit_cb(id, flush_at_exit, NULL);
    return 0;
}
