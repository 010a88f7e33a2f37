// The device files and process calls of the simulated handheld: /dev/mem
// (the register window and the reserved region), /dev/fb0, /dev/dsp and
// /dev/mixer, chdir with the handheld's absolute paths taken under a system
// folder, exec, and sync (counted only). Control requests are recorded with
// their arguments. Other paths reach the real file system.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/regs.h"
#include "platform/simulated/dsp.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/sys.h"

namespace sim {
namespace {

// Simulated descriptors are numbered far above what the process really has.
const int first_fd = 0x4000;

const char *const device_paths[] = {"/dev/mem", "/dev/fb0", "/dev/dsp", "/dev/mixer"};

std::recursive_mutex lock;
std::map<std::string, bool> present;
std::map<int, std::string> open_fds;
int next_fd = first_fd;
bool region_fails;
bool window_is_mapped;
uint8_t *region_memory;
std::vector<Request> request_log;
std::string system_root;
bool capture_execs;
std::vector<Exec> exec_log;
std::function<void()> before_exec;
uint64_t sync_count;

bool is_device(const std::string &path)
{
    for (const char *device : device_paths)
        if (path == device)
            return true;
    return false;
}

const std::string *device_of(int fd)
{
    auto it = open_fds.find(fd);
    return it == open_fds.end() ? nullptr : &it->second;
}

}  // namespace

void devices_reset()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    present.clear();
    for (const char *device : device_paths)
        present[device] = true;
    open_fds.clear();
    next_fd = first_fd;
    region_fails = false;
    window_is_mapped = false;
    if (region_memory != nullptr)
        memset(region_memory, 0, REGION_SIZE);
    request_log.clear();
    system_root.clear();
    capture_execs = false;
    exec_log.clear();
    before_exec = nullptr;
    sync_count = 0;
    dsp_reset();
}

void reset()
{
    soc_reset();
    clock_reset();
    devices_reset();
}

void set_device_present(const std::string &path, bool is_present)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    present[path] = is_present;
}

void set_region_map_fails(bool fails)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    region_fails = fails;
}

uint8_t *region() { return region_memory; }

const std::vector<Request> &requests() { return request_log; }

std::vector<std::string> open_devices()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::vector<std::string> paths;
    for (const auto &entry : open_fds)
        paths.push_back(entry.second);
    return paths;
}

bool window_mapped() { return window_is_mapped; }

void set_system_root(const std::string &root)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    system_root = root;
}

void set_exec_capture(bool capture)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    capture_execs = capture;
}

const std::vector<Exec> &execs() { return exec_log; }

void set_before_exec(std::function<void()> hook)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    before_exec = std::move(hook);
}

uint64_t file_system_syncs()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return sync_count;
}

}  // namespace sim

using namespace sim;

int sys_open(const char *path, int flags)
{
    std::lock_guard<std::recursive_mutex> guard(sim::lock);
    if (!is_device(path))
        return open(path, flags);
    if (!present[path]) {
        errno = ENOENT;
        return -1;
    }
    int fd = next_fd++;
    open_fds[fd] = path;
    if (strcmp(path, "/dev/dsp") == 0)
        dsp_open();
    return fd;
}

int sys_close(int fd)
{
    std::lock_guard<std::recursive_mutex> guard(sim::lock);
    if (fd < first_fd)
        return close(fd);
    if (device_of(fd) == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (*device_of(fd) == "/dev/dsp")
        dsp_close();
    open_fds.erase(fd);
    return 0;
}

int sys_ioctl(int fd, unsigned long request, void *arg)
{
    std::string device;
    {
        std::lock_guard<std::recursive_mutex> guard(sim::lock);
        if (fd < first_fd)
            return ioctl(fd, request, arg);
        const std::string *name = device_of(fd);
        if (name == nullptr) {
            errno = EBADF;
            return -1;
        }
        device = *name;
        Request entry{device, request, {}};
        size_t words = _IOC_SIZE(request) / sizeof(int32_t);
        if (arg != nullptr)
            for (size_t i = 0; i < words; i++) {
                int32_t word;
                memcpy(&word, (const char *)arg + i * sizeof word, sizeof word);
                entry.words.push_back(word);
            }
        request_log.push_back(entry);
    }
    // The sound device may block (a sync waits for the samples to play), so
    // it is asked outside the lock.
    if (device == "/dev/dsp")
        return dsp_ioctl(request, arg);
    if (device == "/dev/fb0" || device == "/dev/mixer")
        return 0;
    errno = ENOTTY;
    return -1;
}

ssize_t sys_write(int fd, const void *buffer, size_t count)
{
    std::string device;
    {
        std::lock_guard<std::recursive_mutex> guard(sim::lock);
        if (fd < first_fd)
            return write(fd, buffer, count);
        const std::string *name = device_of(fd);
        if (name == nullptr) {
            errno = EBADF;
            return -1;
        }
        device = *name;
    }
    if (device == "/dev/dsp")
        return dsp_write(buffer, count);
    errno = EINVAL;
    return -1;
}

void *sys_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    std::lock_guard<std::recursive_mutex> guard(sim::lock);
    if (fd < first_fd)
        return mmap(address, length, protection, flags, fd, offset);
    const std::string *name = device_of(fd);
    if (name == nullptr || *name != "/dev/mem") {
        errno = name == nullptr ? EBADF : ENODEV;
        return MAP_FAILED;
    }
    if ((uint64_t)offset == PHYS_REGISTERS && length == REGISTER_WINDOW_SIZE) {
        window_is_mapped = true;
        soc_set_mapped(true);
        return window();
    }
    if ((uint64_t)offset == PHYS_REGION && length == REGION_SIZE && !region_fails) {
        if (region_memory == nullptr) {
            void *memory = mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                return MAP_FAILED;
            region_memory = (uint8_t *)memory;
        }
        return region_memory;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int sys_munmap(void *address, size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(sim::lock);
    if (address == window() && length == REGISTER_WINDOW_SIZE) {
        window_is_mapped = false;
        soc_set_mapped(false);
        return 0;
    }
    if (address == region_memory && region_memory != nullptr)
        return 0;  // the region's memory is kept for the next reset
    return munmap(address, length);
}

int sys_chdir(const char *path)
{
    std::string target = path;
    {
        std::lock_guard<std::recursive_mutex> guard(sim::lock);
        if (!system_root.empty() && path[0] == '/')
            target = system_root + path;
    }
    return chdir(target.c_str());
}

int sys_execv(const char *path, char *const argv[])
{
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> guard(sim::lock);
        if (capture_execs) {
            Exec exec{path, {}, ""};
            for (int i = 0; argv[i] != nullptr; i++)
                exec.argv.push_back(argv[i]);
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr)
                exec.cwd = cwd;
            exec_log.push_back(exec);
            errno = ENOEXEC;
            return -1;
        }
        hook = before_exec;
    }
    if (hook)
        hook();
    return execv(path, argv);
}

void sys_sync(void)
{
    std::lock_guard<std::recursive_mutex> guard(sim::lock);
    sim::sync_count++;
}
