// A mount namespace of the calling process's own whose mounts are all
// private, for tests that mount something (a small tmpfs, say): nothing
// mounted there reaches another namespace, and all of it goes away with the
// process. tests/support/in_private_mounts.sh does the same for a command.
#pragma once

#include <string>

// Moves the process into such a namespace; an empty string, or why none can
// be made here (for GTEST_SKIP). Where / is not a mount point (a chroot, some
// containers), the mount holding the root cannot be made private, and what
// is mounted on it would reach the namespaces that share it: the root is
// then bound onto another mount point made private first, the bind made
// private and made the root, and the working folder entered again in it.
// Call it in a child process of its own: the namespace and the new root
// stay for the rest of the process.
std::string enter_private_mount_namespace();
