// The device files and process calls of the simulated handheld: /dev/mem
// (the register window and the reserved region), /dev/fb0, /dev/dsp and
// /dev/mixer, chdir with the handheld's absolute paths taken under a system
// folder, exec, and sync (counted only). Control requests are recorded with
// their arguments. Other paths reach the real file system.
//
// What the handheld punishes is checked here, each as a guest error:
// - a device file opened in another access mode than the handheld's system
//   uses (/dev/mem and /dev/fb0 read/write, /dev/dsp and /dev/mixer
//   write-only); the open is refused, as the handheld's drivers (or, for
//   /dev/mem, its mmap) would refuse it;
// - a mapping of /dev/mem that is not readable, writable and shared (a
//   private copy never reaches the SoC; a read-only window faults at the
//   first register write); faked: the mapping is made all the same, and
//   reported once, when it is made;
// - shut-down's close order broken: /dev/mem closed while the sound device
//   or the mixer is open, or the sound device while the mixer is;
// - an exec with standard output still buffered: those bytes would be lost
//   with the process;
// - a munmap of part of the register window or the reserved region: the
//   handheld would unmap those pages alone; faked: the model refuses it
//   (EINVAL) and keeps the mapping whole.
// While a bus log runs, every call on a device file and every process call
// is logged as it is made, before it is checked.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/regs.h"
#include "platform/simulated/bus_record.h"
#include "platform/simulated/dsp.h"
#include "platform/simulated/misuse.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/sys.h"

namespace sim {
namespace {

// Simulated descriptors are numbered far above what the process really has.
const int first_fd = 0x4000;

// The device files, each with the one access mode the handheld's system
// opens it with.
struct DeviceFile {
    const char *path;
    int mode;
};

const DeviceFile device_files[] = {
    {"/dev/mem", O_RDWR},
    {"/dev/fb0", O_RDWR},
    {"/dev/dsp", O_WRONLY},
    {"/dev/mixer", O_WRONLY},
};

struct Devices {
    std::set<std::string> absent;
    std::map<int, std::string> open;         // descriptor: device path
    int next_fd = first_fd;
    bool region_fails = false;
    std::vector<Request> requests;
    std::vector<DeviceCall> calls;
    std::string system_root;
    bool capture_execs = false;
    std::vector<Exec> execs;
    std::function<void()> before_exec;
    uint64_t syncs = 0;
};

Devices devices;
// The reserved region's memory: mapped at its first mapping and kept (and
// cleared) across resets, so that its address stays the same in a process.
uint8_t *region_memory;

const DeviceFile *device_file(const char *path)
{
    for (const DeviceFile &file : device_files)
        if (strcmp(path, file.path) == 0)
            return &file;
    return nullptr;
}

const char *mode_name(int mode)
{
    switch (mode & O_ACCMODE) {
    case O_RDONLY:
        return "O_RDONLY";
    case O_WRONLY:
        return "O_WRONLY";
    case O_RDWR:
        return "O_RDWR";
    default:
        return "an unknown access mode";
    }
}

const std::string *device_of(int fd)
{
    auto it = devices.open.find(fd);
    return it == devices.open.end() ? nullptr : &it->second;
}

bool is_open(const char *path)
{
    for (const auto &entry : devices.open)
        if (entry.second == path)
            return true;
    return false;
}

// Shut-down closes the mixer, then the sound device, then /dev/mem.
void check_close_order(const std::string &path)
{
    const char *still_open = nullptr;
    if (path == "/dev/mem")
        still_open = is_open("/dev/mixer") ? "/dev/mixer" : is_open("/dev/dsp") ? "/dev/dsp" : nullptr;
    else if (path == "/dev/dsp")
        still_open = is_open("/dev/mixer") ? "/dev/mixer" : nullptr;
    if (still_open != nullptr)
        guest_error("close " + path + " while " + still_open +
                    " is open: shut-down closes the mixer, then the sound device, then /dev/mem");
}

// A mapping of /dev/mem that the handheld would not let work.
void check_mapping(const char *what, int protection, int flags)
{
    std::string mapping = std::string("mmap of ") + what;
    if ((flags & MAP_PRIVATE) || !(flags & MAP_SHARED))
        guest_error(mapping + " not MAP_SHARED: a private copy, which the hardware never sees");
    if (!(protection & PROT_WRITE))
        guest_error(mapping + " without PROT_WRITE: the first write through it faults");
    if (!(protection & PROT_READ))
        guest_error(mapping + " without PROT_READ: the first read through it faults");
}

bool inside(const void *address, const uint8_t *start, size_t size)
{
    const uint8_t *at = (const uint8_t *)address;
    return start != nullptr && at >= start && at < start + size;
}

void log_call(const std::string &line)
{
    if (bus_log_on())
        bus_log(line);
}

// A munmap of the model's memory, named by what /dev/mem mapped there.
void log_unmap(const uint8_t *address, uint64_t physical_start, const uint8_t *start, size_t length)
{
    log_call("munmap " + bus::quoted("/dev/mem") + " " + bus::hex(physical_start + (uint64_t)(address - start)) + " " +
             bus::hex(length));
}

// A munmap of part of a mapping of /dev/mem (lock held).
void refuse_part_unmap(const char *what, const uint8_t *address, uint64_t physical_start, const uint8_t *start,
                       size_t length)
{
    guest_error("munmap of " + bus::hex(length) + " bytes at " + bus::hex(physical_start + (uint64_t)(address - start)) +
                ", part of " + what + ": the model unmaps a mapping of /dev/mem only whole; refused");
    errno = EINVAL;
}

}  // namespace

void devices_reset()
{
    ModelLock lock;
    devices = Devices{};
    if (region_memory != nullptr)
        memset(region_memory, 0, REGION_SIZE);
    dsp_reset();
}

void reset()
{
    bus_log_reset();
    set_file_change_observer(nullptr);
    soc_reset();
    clock_reset();
    devices_reset();
    misuse_reset();
    heap_reset();
}

uint8_t *map_window()
{
    int fd = sys_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0)
        return nullptr;
    void *mapping = sys_mmap(nullptr, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS_REGISTERS);
    sys_close(fd);   // the mapping outlives the descriptor
    return mapping == MAP_FAILED ? nullptr : (uint8_t *)mapping;
}

void set_device_present(const std::string &path, bool is_present)
{
    ModelLock lock;
    if (is_present)
        devices.absent.erase(path);
    else
        devices.absent.insert(path);
}

void set_region_map_fails(bool fails)
{
    ModelLock lock;
    devices.region_fails = fails;
}

uint8_t *region()
{
    ModelLock lock;
    return region_memory;
}

const std::vector<Request> &requests() { return devices.requests; }

std::vector<DeviceCall> device_calls()
{
    ModelLock lock;
    return devices.calls;
}

std::vector<std::string> open_devices()
{
    ModelLock lock;
    std::vector<std::string> paths;
    for (const auto &entry : devices.open)
        paths.push_back(entry.second);
    return paths;
}

void set_system_root(const std::string &root)
{
    ModelLock lock;
    devices.system_root = root;
}

void set_exec_capture(bool capture)
{
    ModelLock lock;
    devices.capture_execs = capture;
}

const std::vector<Exec> &execs() { return devices.execs; }

void set_before_exec(std::function<void()> hook)
{
    ModelLock lock;
    devices.before_exec = std::move(hook);
}

uint64_t file_system_syncs()
{
    ModelLock lock;
    return devices.syncs;
}

}  // namespace sim

using namespace sim;

// The seam's functions, in the model's namespace (platform/mmio.h, sys.h).
// What the model allocates inside them is its own, not the program's heap.
namespace sim {

int sys_open(const char *path, int flags)
{
    OwnAllocations own;
    const DeviceFile *file = device_file(path);
    if (file == nullptr)
        return open(path, flags);
    log_call(bus_open_line(path, flags, 0));
    ModelLock lock;
    int fd = -1;
    if ((flags & O_ACCMODE) != file->mode) {
        guest_error(std::string("open ") + path + " " + mode_name(flags) + ": the handheld's system opens it " +
                    mode_name(file->mode) + "; refused");
        errno = EACCES;
    } else if (devices.absent.count(path) != 0) {
        errno = ENOENT;
    } else {
        fd = devices.next_fd++;
        devices.open[fd] = path;
    }
    devices.calls.push_back(DeviceCall{true, path, flags, fd >= 0});
    return fd;
}

int sys_close(int fd)
{
    OwnAllocations own;
    if (fd < first_fd)
        return close(fd);
    ModelLock lock;
    const std::string *name = device_of(fd);
    if (name == nullptr) {
        errno = EBADF;
        return -1;
    }
    std::string path = *name;
    log_call("close " + bus::quoted(path.c_str()));
    devices.open.erase(fd);
    check_close_order(path);
    devices.calls.push_back(DeviceCall{false, path, 0, true});
    return 0;
}

int sys_ioctl(int fd, unsigned long request, void *arg)
{
    OwnAllocations own;
    if (fd < first_fd)
        return ioctl(fd, request, arg);
    std::string device;
    {
        ModelLock lock;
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
        devices.requests.push_back(entry);
        std::string line = "ioctl " + bus::quoted(device.c_str()) + " " + bus::hex(request);
        for (int32_t word : entry.words)
            line += " " + std::to_string(word);
        log_call(line);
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
    OwnAllocations own;
    if (fd < first_fd)
        return write(fd, buffer, count);
    std::string device;
    {
        ModelLock lock;
        const std::string *name = device_of(fd);
        if (name == nullptr) {
            errno = EBADF;
            return -1;
        }
        device = *name;
        log_call("write " + bus::quoted(device.c_str()) + " " + std::to_string(count));
    }
    if (device == "/dev/dsp") {
        dsp_write_seen(buffer, count);
        return dsp_write(buffer, count);
    }
    errno = EINVAL;
    return -1;
}

void *sys_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    OwnAllocations own;
    if (fd < first_fd)
        return mmap(address, length, protection, flags, fd, offset);
    ModelLock lock;
    const std::string *name = device_of(fd);
    if (name != nullptr)
        log_call("mmap " + bus::quoted(name->c_str()) + " " + bus::hex((uint64_t)offset) + " " + bus::hex(length) + " " +
                 bus::protection((uint32_t)protection) + " " + bus::mapping_flags((uint32_t)flags));
    if (name == nullptr || *name != "/dev/mem") {
        errno = name == nullptr ? EBADF : ENODEV;
        return MAP_FAILED;
    }
    if ((uint64_t)offset == PHYS_REGISTERS && length == REGISTER_WINDOW_SIZE) {
        check_mapping("the register window", protection, flags);
        return soc_map_window();
    }
    if ((uint64_t)offset == PHYS_REGION && length == REGION_SIZE && !devices.region_fails) {
        check_mapping("the reserved region", protection, flags);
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
    OwnAllocations own;
    {
        ModelLock lock;
        if (inside(address, window(), REGISTER_WINDOW_SIZE))
            log_unmap((const uint8_t *)address, PHYS_REGISTERS, window(), length);
        else if (inside(address, region_memory, REGION_SIZE))
            log_unmap((const uint8_t *)address, PHYS_REGION, region_memory, length);
        if (address == window() && length == REGISTER_WINDOW_SIZE) {
            soc_unmap_window();
            return 0;
        }
        if (address == region_memory && length == REGION_SIZE)
            return 0;  // the region's memory is kept for the next reset
        // Never a real munmap of the model's own memory. The handheld would
        // unmap those pages alone, and the next access there would fault; the
        // model keeps a mapping of /dev/mem whole, so it refuses, and says so.
        if (inside(address, window(), REGISTER_WINDOW_SIZE)) {
            refuse_part_unmap("the register window", (const uint8_t *)address, PHYS_REGISTERS, window(), length);
            return -1;
        }
        if (inside(address, region_memory, REGION_SIZE)) {
            refuse_part_unmap("the reserved region", (const uint8_t *)address, PHYS_REGION, region_memory, length);
            return -1;
        }
    }
    return munmap(address, length);
}

int sys_chdir(const char *path)
{
    OwnAllocations own;
    std::string target = path;
    log_call("chdir " + bus::quoted(path));
    {
        ModelLock lock;
        if (!devices.system_root.empty() && path[0] == '/')
            target = devices.system_root + path;
    }
    return chdir(target.c_str());
}

int sys_execv(const char *path, char *const argv[])
{
    OwnAllocations own;
    std::function<void()> hook;
    if (bus_log_on()) {
        std::string line = "execve " + bus::quoted(path);
        for (int i = 0; argv[i] != nullptr; i++)
            line += " " + bus::quoted(argv[i]);
        bus_log(line);
        // The process is replaced (or a captured exec ends the run): the
        // registers stand as the system leaves them.
        finish_bus_log();
    }
    {
        size_t pending = __fpending(stdout);
        ModelLock lock;
        if (pending != 0)
            guest_error("exec of " + std::string(path) + " with " + std::to_string(pending) +
                        " bytes of standard output still buffered: they are lost with the process");
        if (devices.capture_execs) {
            Exec exec{path, {}, ""};
            for (int i = 0; argv[i] != nullptr; i++)
                exec.argv.push_back(argv[i]);
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr)
                exec.cwd = cwd;
            devices.execs.push_back(exec);
            errno = ENOEXEC;
            return -1;
        }
        hook = devices.before_exec;
    }
    // The process is replaced: what the validation layer saw is said now.
    print_misuse_summary();
    if (hook)
        hook();
    return execv(path, argv);
}

void sys_sync(void)
{
    OwnAllocations own;
    log_call("sync");
    ModelLock lock;
    devices.syncs++;
}

}  // namespace sim
