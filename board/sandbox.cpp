#include "board/sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace board {
namespace {

// The capabilities a program run as root keeps: those over files only, so
// that it reads and writes the card as root would, and nothing more.
const int kept_by_root[] = {CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_FSETID};

// The stand-ins, and nothing else, in the sandbox's /dev.
const char *const stand_ins[] = {"dsp", "fb0", "mem", "mixer", "null", "zero"};

// A message from the set-up child: 'F' with the descriptors when the sandbox
// stands, 'E' for a reason of this sandbox's own, 'N' for none possible here.
[[noreturn]] void report(int socket, char kind, const std::string &text)
{
    std::string message = kind + text;
    send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    _exit(1);
}

std::string errno_text(const std::string &what) { return what + ": " + strerror(errno); }

std::string first_line(const char *path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Why this user may not make a user namespace, as far as the kernel tells.
std::string no_user_namespace(int error)
{
    std::string why = std::string("a user namespace cannot be made here (") + strerror(error) + ")";
    if (first_line("/proc/sys/kernel/unprivileged_userns_clone") == "0")
        return why + ": unprivileged user namespaces are turned off (kernel.unprivileged_userns_clone = 0)";
    if (first_line("/proc/sys/user/max_user_namespaces") == "0")
        return why + ": the kernel allows none (user.max_user_namespaces = 0)";
    if (first_line("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1")
        return why + ": AppArmor restricts them to programs it allows "
                     "(kernel.apparmor_restrict_unprivileged_userns = 1)";
    return why + ": the board may run in a chroot, or in a container that forbids them; run it as root";
}

bool write_file(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    return close(fd) == 0 && ok;
}

// As another user: a user namespace in which this user is itself, and a
// mount namespace owned by it (whose mounts never reach the machine's).
void enter_user_namespace(int socket)
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        report(socket, 'N', no_user_namespace(errno));
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        report(socket, 'N', errno_text("cannot map this user into its user namespace"));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        report(socket, 'N', errno_text("cannot make the sandbox's mounts private"));
}

// A folder that is a mount point other than /, from the mount table; its
// mount point field holds no escaped character (a space, a tab).
std::string other_mount_point()
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size() && fields.size() < 5) {
            size_t end = line.find(' ', at);
            fields.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        if (fields.size() < 5)
            continue;
        const std::string &point = fields[4];
        struct stat info;
        if (point != "/" && point.find('\\') == std::string::npos && lstat(point.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            return point;
    }
    return "";
}

// As root: a mount namespace whose mounts are all private. Where / is not a
// mount point (a chroot, some containers) its mount cannot be made private,
// so the root is bound onto another mount point made private first, and the
// bind becomes the root.
void enter_mount_namespace(int socket)
{
    if (unshare(CLONE_NEWNS) != 0)
        report(socket, 'N', errno_text("cannot make a mount namespace"));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return;
    std::string base = other_mount_point();
    if (base.empty())
        report(socket, 'N', "/ is not a mount point, and no folder below it is one to bind it on");
    if (mount(nullptr, base.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
        report(socket, 'N', errno_text(base + " cannot be made private"));
    if (mount("/", base.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        report(socket, 'N', errno_text("the root cannot be bound onto " + base));
    if (chroot(base.c_str()) != 0 || chdir("/") != 0)
        report(socket, 'N', errno_text("cannot enter the root bound onto " + base));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        report(socket, 'N', errno_text("the bound root cannot be made private"));
}

// A detached copy of the mount of path (a bind mount not yet placed).
int clone_mount(const char *path)
{
#ifndef OPEN_TREE_CLONE
#define OPEN_TREE_CLONE 1
#endif
    return (int)syscall(SYS_open_tree, AT_FDCWD, path, OPEN_TREE_CLONE | O_CLOEXEC);
}

int place_mount(int tree, const char *path)
{
#ifndef MOVE_MOUNT_F_EMPTY_PATH
#define MOVE_MOUNT_F_EMPTY_PATH 0x00000004
#endif
    return (int)syscall(SYS_move_mount, tree, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH);
}

int make_file(int socket, const char *path, int flags)
{
    int fd = open(path, flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0)
        report(socket, 'N', errno_text(std::string("cannot make ") + path));
    return fd;
}

// A fresh /dev of stand-ins. The descriptors of mem and dsp are the board's.
void make_dev(int socket, int &mem_fd, int &dsp_fd)
{
    int null_tree = clone_mount("/dev/null");
    int zero_tree = clone_mount("/dev/zero");
    if (null_tree < 0 || zero_tree < 0)
        report(socket, 'N', errno_text("cannot take /dev/null and /dev/zero into the sandbox"));
    if (mount("korvalen-board-dev", "/dev", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755,size=512m") != 0)
        report(socket, 'N', errno_text("cannot mount a tmpfs on the sandbox's /dev"));
    for (const char *name : {"/dev/null", "/dev/zero"})
        close(make_file(socket, name, O_RDONLY));
    if (place_mount(null_tree, "/dev/null") != 0 || place_mount(zero_tree, "/dev/zero") != 0)
        report(socket, 'N', errno_text("cannot bind /dev/null and /dev/zero into the sandbox"));
    close(null_tree);
    close(zero_tree);

    mem_fd = make_file(socket, "/dev/mem", O_RDWR);
    if (ftruncate(mem_fd, (off_t)sandbox_memory_bytes) != 0)
        report(socket, 'N', errno_text("cannot size the sandbox's /dev/mem"));
    for (const char *name : {"/dev/mixer", "/dev/fb0"})
        close(make_file(socket, name, O_RDONLY));
    close(make_file(socket, "/dev/dsp", O_RDONLY));
    dsp_fd = open("/dev/dsp", O_RDONLY | O_CLOEXEC);
    if (dsp_fd < 0)
        report(socket, 'N', errno_text("cannot open the sandbox's /dev/dsp"));

    // Nothing but the stand-ins can be reached.
    std::set<std::string> found;
    if (DIR *dev = opendir("/dev")) {
        while (struct dirent *entry = readdir(dev))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, ".."))
                found.insert(entry->d_name);
        closedir(dev);
    }
    if (found != std::set<std::string>(std::begin(stand_ins), std::end(stand_ins)))
        report(socket, 'N', "the sandbox's /dev holds more than the stand-ins");
}

// The system folder's folders laid over the machine's own: DIR/usr over
// /usr, ..., read-only (an overlay of the two, DIR's first).
void lay_system(int socket, const std::string &system)
{
    DIR *folder = opendir(system.c_str());
    if (folder == nullptr)
        report(socket, 'E', errno_text("cannot read the system folder " + system));
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(folder))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string upper = system + "/" + name, lower = "/" + name;
        struct stat info;
        if (stat(upper.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            report(socket, 'E', "the system folder holds " + name + ", which is not a folder");
        if (name == "dev" || name == "proc" || name == "sys")
            report(socket, 'E', "the system folder may not hold " + name + ": the sandbox makes /" + name);
        if (stat(lower.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            report(socket, 'E', "the system folder's " + name + " has no folder " + lower +
                                    " here to lay it over");
        // The overlay's option string separates its folders by : and ,.
        if (upper.find_first_of(":,\\") != std::string::npos)
            report(socket, 'E', "the system folder's path may not hold ':', ',' or '\\': " + upper);
        std::string layers = "lowerdir=" + upper + ":" + lower;
        if (mount("korvalen-board-system", lower.c_str(), "overlay", MS_RDONLY, layers.c_str()) != 0)
            report(socket, 'N', errno_text("cannot lay " + upper + " over " + lower));
    }
}

// What the program may do: never gain a privilege (no set-user-ID program
// gives one), and as root keep only the capabilities over files.
void drop_privileges(int socket, bool root)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        report(socket, 'N', errno_text("cannot keep the program from gaining privileges"));
    uint64_t kept = 0;
    if (root)
        for (int cap : kept_by_root)
            kept |= 1ull << cap;
    for (int cap = 0; cap <= 63; cap++) {
        if (kept & (1ull << cap))
            continue;
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
            report(socket, 'N', errno_text("cannot drop capability " + std::to_string(cap)));
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    for (int i = 0; i < 2; i++) {
        data[i].effective = data[i].permitted = (uint32_t)(kept >> (32 * i));
        data[i].inheritable = 0;
    }
    if (syscall(SYS_capset, &header, data) != 0)
        report(socket, 'N', errno_text("cannot drop the capabilities"));
}

void send_descriptors(int socket, int mem_fd, int dsp_fd)
{
    char kind = 'F';
    struct iovec part = {&kind, 1};
    char space[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    struct cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    int fds[2] = {mem_fd, dsp_fd};
    memcpy(CMSG_DATA(header), fds, sizeof fds);
    if (sendmsg(socket, &message, MSG_NOSIGNAL) != 1)
        _exit(1);
}

[[noreturn]] void set_up_and_run(const SandboxPlan &plan, int socket)
{
    // The program goes when the board goes.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    bool root = geteuid() == 0;
    if (root)
        enter_mount_namespace(socket);
    else
        enter_user_namespace(socket);
    int mem_fd, dsp_fd;
    make_dev(socket, mem_fd, dsp_fd);
    if (!plan.system.empty())
        lay_system(socket, plan.system);
    if (chdir(plan.folder.c_str()) != 0)
        report(socket, 'E', errno_text("cannot enter the card " + plan.folder));
    drop_privileges(socket, root);
    send_descriptors(socket, mem_fd, dsp_fd);
    close(mem_fd);
    close(dsp_fd);
    char go;
    if (recv(socket, &go, 1, 0) != 1 || go != 'G')
        _exit(1);
    close(socket);
    std::vector<char *> argv;
    for (const std::string &word : plan.command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    fprintf(stderr, "korvalen-board: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
}

}  // namespace

bool prepare_sandbox(const SandboxPlan &plan, Sandbox &sandbox, std::string &error, bool &no_sandbox)
{
    no_sandbox = false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno_text("cannot talk to the sandbox");
        return false;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        error = errno_text("cannot start the sandbox");
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        set_up_and_run(plan, pair[1]);
    }
    close(pair[1]);

    char text[4096];
    struct iovec part = {text, sizeof text - 1};
    char space[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t got = recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC);
    struct cmsghdr *header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (got > 0 && text[0] == 'F' && header != nullptr && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(2 * sizeof(int))) {
        int fds[2];
        memcpy(fds, CMSG_DATA(header), sizeof fds);
        sandbox.pid = pid;
        sandbox.mem_fd = fds[0];
        sandbox.dsp_fd = fds[1];
        sandbox.control_fd = pair[0];
        return true;
    }
    close(pair[0]);
    int status;
    waitpid(pid, &status, 0);
    if (got > 0) {
        text[got] = '\0';
        error = text + 1;
        no_sandbox = text[0] == 'N';
    } else {
        error = "the sandbox's set-up ended before it was ready";
        no_sandbox = true;
    }
    return false;
}

void start_sandbox(Sandbox &sandbox)
{
    char go = 'G';
    send(sandbox.control_fd, &go, 1, MSG_NOSIGNAL);
    close(sandbox.control_fd);
    sandbox.control_fd = -1;
}

}  // namespace board
