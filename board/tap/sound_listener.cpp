// The seccomp listener behind the sound device stand-ins and the heap limit
// (sound_listener.h).
//
// The filter sends the host's ioctl calls with the five OSS request numbers,
// and the host's mmap, mprotect and mremap calls on the guest's memory, to a
// listener descriptor; a thread of the tap reads them there. A call is
// answered only when it comes from a thread of this process (qemu runs the
// program's threads as its own): an ioctl on a descriptor of one of the
// stand-in files, a memory call while the heap limit has marked its thread
// (it fails with ENOMEM, heap_limit.h). Anything else goes on to the kernel
// as it was. A process the program forks carries the filter but neither
// the listener thread nor its descriptor: its calls go on too, or fail once
// the tap's process has ended (with ENOSYS: its sound requests, and its
// memory calls on the guest's memory, so its allocations). After an exec
// the listener is gone with the old image and the kernel fails the five
// requests with ENOSYS; nothing started by exec maps at BOARD_GUEST_BASE,
// where the memory calls that the filter sends are.
//
// qemu hands the host ioctl a copy of the program's int in its own memory,
// which is this process's: the listener reads it there and needs no ptrace.
// The stand-ins take every setting as asked, so the int the program gets
// back is the one it gave, already in place: the listener never writes to
// the caller's memory, which could be stale if the call was interrupted.
//
// A sync is held until the bytes written so far have played; the thread
// answers the others meanwhile, waiting on the listener and on the earliest
// sync due, never on one sync.
#include "board/tap/sound_listener.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "board/mailbox.h"
#include "board/tap/heap_limit.h"
#include "board/tap/sound_device.h"

namespace board_tap {
namespace {

#if defined(__x86_64__)
const uint32_t host_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const uint32_t host_arch = AUDIT_ARCH_AARCH64;
#else
const uint32_t host_arch = 0;            // no filter: the stand-ins refuse
#endif

// The requests answered for the stand-ins, each with an int argument but the sync.
const uint32_t answered[] = {SNDCTL_DSP_SETFMT, SNDCTL_DSP_STEREO, SNDCTL_DSP_SPEED, SNDCTL_DSP_SYNC,
                             SOUND_MIXER_WRITE_PCM};

struct Identity {
    dev_t device;
    ino_t inode;
    bool known;
};

struct PendingSync {
    uint64_t id;
    uint64_t due_ns;
};

std::mutex lock;
SoundDevice device;
board_mailbox *mailbox;
Identity dsp_file, mixer_file;
bool serving;
int listener_fd = -1;
thread_local bool writing_dsp;

uint64_t now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

template <typename T>
void publish_word(T &word, T value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

// The settings in force, for the board; called with the lock held.
void publish()
{
    publish_word(mailbox->sound_format, (int32_t)device.format());
    publish_word(mailbox->sound_channels, (int32_t)device.channels());
    publish_word(mailbox->sound_rate, (int32_t)device.rate());
    publish_word(mailbox->sound_volume, (int32_t)device.volume());
    publish_word(mailbox->sound_writes, device.writes());
    publish_word(mailbox->sound_syncs, device.syncs());
    publish_word(mailbox->sound_bytes, device.bytes());
}

// A stand-in: a regular file (never a real device) that exists.
Identity stand_in(const char *path)
{
    struct stat st;
    if (path == NULL || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return Identity{0, 0, false};
    return Identity{st.st_dev, st.st_ino, true};
}

// The raw call: the listener looks at a descriptor of the caller's, handed
// over by the kernel, where no C library or sanitizer wrapper could see the
// handover.
bool is_file(int fd, const Identity &file)
{
    struct stat st;
    return file.known && fd >= 0 && syscall(SYS_fstat, fd, &st) == 0 && st.st_dev == file.device &&
           st.st_ino == file.inode;
}

long seccomp(unsigned int operation, unsigned int flags, void *argument)
{
    return syscall(SYS_seccomp, operation, flags, argument);
}

// The filter: ioctl calls with the requests answered go to the listener
// (with sound), and so do the host's mmap, mprotect and mremap calls on the
// guest's memory (with heap: qemu maps it at BOARD_GUEST_BASE, 4 GiB long,
// so the upper half of the address tells it).
int install_filter(bool sound, bool heap)
{
    const uint32_t nr = offsetof(struct seccomp_data, nr), arch = offsetof(struct seccomp_data, arch);
    const uint32_t request_low = offsetof(struct seccomp_data, args) + 8, request_high = request_low + 4;
    const uint32_t address_high = offsetof(struct seccomp_data, args) + 4;   // a little-endian host
    const uint8_t count = sizeof answered / sizeof answered[0];
    std::vector<struct sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, host_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
    };
    if (heap) {
        const struct sock_filter memory[] = {
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mprotect, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mremap, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JA, 4, 0, 0),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, address_high),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)(BOARD_GUEST_BASE >> 32), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        code.insert(code.end(), std::begin(memory), std::end(memory));
    }
    if (sound) {
        const struct sock_filter requests[] = {
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, request_high),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, request_low),
        };
        code.insert(code.end(), std::begin(requests), std::end(requests));
        for (uint8_t i = 0; i < count; i++)
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, answered[i], (uint8_t)(count - i), 0));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    } else {
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    struct sock_fprog program = {(unsigned short)code.size(), code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return (int)seccomp(SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
}

// A thread of this process. The kernel numbers the caller in the listener's
// pid namespace, which is this process's, whatever /proc shows: signal 0
// sends nothing and fails unless tid is one of this process's threads.
bool own_thread(uint32_t tid)
{
    return tid != 0 && syscall(SYS_tgkill, getpid(), (pid_t)tid, 0) == 0;
}

bool read_int(uint64_t address, int &value)
{
    struct iovec local = {&value, sizeof value};
    struct iovec remote = {(void *)(uintptr_t)address, sizeof value};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)sizeof value;
}

class Listener {
public:
    // The sizes of the kernel's messages, asked before the filter stands.
    bool prepare()
    {
        struct seccomp_notif_sizes sizes;
        if (seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
            return false;
        notification_.resize(std::max<size_t>(sizes.seccomp_notif, sizeof(struct seccomp_notif)));
        response_.resize(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(struct seccomp_notif_resp)));
        return true;
    }

    [[noreturn]] void serve(int fd)
    {
        fd_ = fd;
        for (;;) {
            wait();
            answer_due_syncs();
        }
    }

private:
    // Until a call comes (and is taken) or the earliest sync is due.
    void wait()
    {
        struct pollfd poll_fd = {fd_, POLLIN, 0};
        struct timespec timeout, *wait_for = NULL;
        if (!pending_.empty()) {
            uint64_t due = pending_.front().due_ns;
            for (const PendingSync &sync : pending_)
                due = std::min(due, sync.due_ns);
            uint64_t now = now_ns(), left = due > now ? due - now : 0;
            timeout = {(time_t)(left / 1000000000ull), (long)(left % 1000000000ull)};
            wait_for = &timeout;
        }
        if (ppoll(&poll_fd, 1, wait_for, NULL) > 0 && (poll_fd.revents & POLLIN))
            take_call();
    }

    void take_call()
    {
        auto *call = (struct seccomp_notif *)notification_.data();
        memset(notification_.data(), 0, notification_.size());
        if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_RECV, call) != 0)
            return;   // the caller was interrupted before it could be taken
        if (call->data.nr != SYS_ioctl) {
            // A host memory call on the guest's memory: it fails while the
            // tap has marked its thread (heap_limit.h), else it goes on.
            bool refused = own_thread(call->pid) && heap_refuses((pid_t)call->pid);
            respond(call->id, refused ? ENOMEM : 0, !refused);
            return;
        }
        std::optional<SoundFile> file;
        int target = (int)call->data.args[0];
        if (own_thread(call->pid))
            file = is_file(target, dsp_file) ? std::optional<SoundFile>(SoundFile::dsp)
                   : is_file(target, mixer_file) ? std::optional<SoundFile>(SoundFile::mixer)
                                                 : std::nullopt;
        if (!file) {
            respond(call->id, 0, true);
            return;
        }
        unsigned long request = (uint32_t)call->data.args[1];
        int value = 0;
        bool readable = request == SNDCTL_DSP_SYNC || read_int(call->data.args[2], value);
        // Read while the caller still waits: what was read is what it gave.
        if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_ID_VALID, &call->id) != 0)
            return;
        if (!readable) {
            respond(call->id, EFAULT, false);
            return;
        }
        SoundAnswer answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            answer = device.request(*file, request, value, now_ns());
            publish();
        }
        if (answer.due_ns != 0)
            pending_.push_back(PendingSync{call->id, answer.due_ns});
        else
            respond(call->id, answer.error, false);
    }

    void answer_due_syncs()
    {
        uint64_t now = now_ns();
        std::vector<PendingSync> waiting;
        for (const PendingSync &sync : pending_)
            if (sync.due_ns <= now)
                respond(sync.id, 0, false);
            else
                waiting.push_back(sync);
        pending_.swap(waiting);
    }

    // A call that was interrupted meanwhile is gone: the answer fails, and
    // its restart comes as a new call.
    void respond(uint64_t id, int error, bool go_on)
    {
        auto *response = (struct seccomp_notif_resp *)response_.data();
        memset(response_.data(), 0, response_.size());
        response->id = id;
        response->error = -error;
        response->flags = go_on ? SECCOMP_USER_NOTIF_FLAG_CONTINUE : 0;
        ioctl(fd_, SECCOMP_IOCTL_NOTIF_SEND, response);
    }

    int fd_ = -1;
    std::vector<uint8_t> notification_, response_;
    std::vector<PendingSync> pending_;
};

// A forked child keeps no reference to the listener: while this process
// lives its listener lets the child's calls through, and once it has ended
// the kernel fails them instead of leaving them to wait for an answer.
void forget_listener_in_child()
{
    if (listener_fd >= 0)
        close(listener_fd);
    listener_fd = -1;
    serving = false;
}

void refuse(const char *why)
{
    fprintf(stderr, "bus tap: the sound device stand-ins refuse every request, as regular files do: %s\n", why);
    __atomic_store_n(&mailbox->sound_served, (uint32_t)BOARD_SOUND_REFUSED, __ATOMIC_RELEASE);
}

// No listener: say what that leaves undone, for each job it had.
void no_listener(bool sound, bool heap, const std::string &why)
{
    if (sound)
        refuse(why.c_str());
    if (heap)
        fprintf(stderr, "bus tap: the program's heap is not held to its limit: %s\n", why.c_str());
    heap_listener_ready(false);
}

}  // namespace

bool sound_start(board_mailbox *box, const char *dsp_path, const char *mixer_path, bool hold_heap)
{
    mailbox = box;
    {
        std::lock_guard<std::mutex> guard(lock);
        publish();
    }
    dsp_file = stand_in(dsp_path);
    mixer_file = stand_in(mixer_path);
    // Nothing to answer for: no stand-in (or real devices), and no heap to hold.
    bool sound = dsp_file.known || mixer_file.known;
    if (!sound && !hold_heap)
        return false;
    if (host_arch == 0) {
        no_listener(sound, hold_heap, "the tap has no seccomp filter for this host's architecture");
        return false;
    }
    auto listener = std::make_unique<Listener>();
    int fd = listener->prepare() ? install_filter(sound, hold_heap) : -1;
    if (fd < 0) {
        no_listener(sound, hold_heap,
                    std::string("the kernel offers no seccomp listener here (") + strerror(errno) + ")");
        return false;
    }
    // The listener thread takes no signal: qemu's handlers expect its own threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        std::thread([listener = std::move(listener), fd]() { listener->serve(fd); }).detach();
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    if (!started) {
        // Nothing may wait on a listener that never reads: without one the
        // kernel fails the filter's calls at once.
        close(fd);
        no_listener(sound, hold_heap, "the tap cannot start its listener thread");
        return false;
    }
    listener_fd = fd;
    pthread_atfork(NULL, NULL, forget_listener_in_child);
    if (hold_heap)
        heap_listener_ready(true);
    if (!sound)
        return false;
    serving = true;
    __atomic_store_n(&mailbox->sound_served, (uint32_t)BOARD_SOUND_ANSWERED, __ATOMIC_RELEASE);
    return true;
}

void sound_write_begins(int32_t fd) { writing_dsp = serving && is_file(fd, dsp_file); }

void sound_write_ends(int64_t result)
{
    if (!writing_dsp)
        return;
    writing_dsp = false;
    // The guest's 32-bit result: a count, or -4095..-1 for an error.
    uint32_t count = (uint32_t)result;
    if (count == 0 || count >= 0xFFFFF001u)
        return;
    std::lock_guard<std::mutex> guard(lock);
    device.written(count, now_ns());
    publish();
}

}  // namespace board_tap
