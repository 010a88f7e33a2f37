// The sandbox a handheld program runs in: a private mount namespace whose
// /dev holds only stand-ins, so that whatever the program opens, it never
// reaches the machine's own devices.
//
// As root the namespace is a mount namespace alone, with every capability
// but those over files dropped before the program starts (so it can neither
// open a memory device, nor make a device node, nor mount). As another user
// it is a user namespace too, where the kernel allows them; there the
// program has no capability over the machine at all. Either way nothing
// mounted in it is seen outside, also where / is not a mount point.
//
// /dev holds null and zero (the machine's, bound in), mem (a sparse 4 GiB
// file: the board's physical memory), and dsp, mixer and fb0 (empty files
// that the bus tap answers for). The folders of a system folder are laid
// over the machine's own, read-only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace board {

struct SandboxPlan {
    std::string folder;                  // the program's working folder (absolute)
    std::string system;                  // empty, or folders to lay over the machine's (absolute)
    std::vector<std::string> command;    // what runs there (qemu-arm with the tap)
};

struct Sandbox {
    pid_t pid = -1;                      // the command, once it runs
    int mem_fd = -1;                     // the sandbox's /dev/mem, read/write
    int dsp_fd = -1;                     // the sandbox's /dev/dsp, read-only
    int control_fd = -1;                 // tells the command to start
};

// Makes the sandbox and holds the command ready to start. False with the
// reason in error; no_sandbox tells whether no sandbox can be made here at
// all (rather than this one, for a reason of its own: a bad system folder).
bool prepare_sandbox(const SandboxPlan &plan, Sandbox &sandbox, std::string &error, bool &no_sandbox);

// Starts the command held ready.
void start_sandbox(Sandbox &sandbox);

// The size of the memory file: the ARM's physical address space.
constexpr unsigned long long sandbox_memory_bytes = 1ull << 32;

}  // namespace board
