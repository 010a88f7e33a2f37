/*
 * Detaches the process's mounts from every other namespace. Usually unsharing and marking /
 * private is enough; if / is no mount point, the root is bound onto a mount point found in
 * mountinfo and entered by chroot. Each step returns its failure as text, and the steps already
 * taken stay in force.
 */
#include "tests/support/private_mounts.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

std::string failed(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// A folder below the root that is a mount point, from the namespace's own
// list; one whose field has escaped characters (a space) is passed over.
std::string mount_point_below_root()
{
    std::ifstream list("/proc/self/mountinfo");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field is the mount point: "36 35 98:0 / /proc" gives /proc.
        fields >> id >> parent >> device >> root >> point;
        struct stat status;
        // lstat with the folder check passes over single files that are mount points, since /
        // cannot be bound onto a file.
        if (point != "/" && point.find('\\') == std::string::npos && lstat(point.c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode))
            return point;
    }
    return "";
}

}  // namespace

std::string enter_private_mount_namespace()
{
    if (unshare(CLONE_NEWNS) != 0)
        return failed("unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return "";
    if (errno != EINVAL)
        return failed("making / private");
    // EINVAL: / is not a mount point.
    std::string base = mount_point_below_root();
    if (base.empty())
        return "/ is not a mount point, and no folder below it is one to bind it on";
    // Taken before the chroot, which leaves the working folder in the old tree.
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return failed("getcwd");
    // The mount at base becomes the bind's parent; were it shared, the bind would spread to its
    // peers.
    if (mount(nullptr, base.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
        return failed("making " + base + " private");
    if (mount("/", base.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return failed("binding / onto " + base);
    // A bind of a shared mount joins the source's peer group, so the new mounts need this step of
    // their own.
    if (mount(nullptr, base.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the bind on " + base + " private");
    if (chroot(base.c_str()) != 0)
        return failed("chroot " + base);
    if (chdir(folder) != 0)
        return failed(std::string("chdir ") + folder);
    return "";
}
