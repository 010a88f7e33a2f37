// The heap limit's refusals, on this host's own calls: while a guest call
// would take the heap past the limit, the host's memory calls of that
// thread on the guest's memory (an address at BOARD_GUEST_BASE) fail with
// ENOMEM; every other call goes on: the same thread's elsewhere, another
// thread's there, and its own once the guest call has returned. The filter
// holds for the rest of the process, so each case runs in a child of its
// own and reports what went wrong.
//
// The calls are raw system calls with the guest's window as a hint only:
// the kernel may place them anywhere (a sanitizer keeps that range for
// itself), and what the test looks at is whether they were let through.
#include "board/tap/heap_limit.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "board/mailbox.h"
#include "board/tap/sound_listener.h"
#include "tests/board/in_child.h"

namespace {

using board_test::Report;
using board_test::in_child;

template <typename T>
T field(const T &word)
{
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

// A host mmap of a page near address: 0 when it was let through (and is
// undone), else its errno.
int host_map(uint64_t address)
{
    long result = syscall(SYS_mmap, address, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (result == -1)
        return errno;
    syscall(SYS_munmap, result, 4096);
    return 0;
}

const uint64_t guest_window = BOARD_GUEST_BASE + 0x10000000;
const uint64_t elsewhere = 0;   // the kernel's choice
const uint32_t MIB = 1 << 20;
const int64_t ARM_MMAP2 = 192, ARM_BRK = 45;
const int64_t ARM_ENOMEM_RESULT = (int64_t)(uint32_t)-12;

// A guest mmap2 of anonymous memory it can write, as musl's malloc makes it.
void guest_map(uint32_t bytes, uint32_t result, int &during)
{
    const uint64_t args[6] = {0, bytes, 3, 0x22, (uint64_t)-1, 0};
    board_tap::heap_call_begins(ARM_MMAP2, args);
    during = host_map(guest_window);
    board_tap::heap_call_ends(ARM_MMAP2, result);
}

TEST(HeapLimit, FailsTheMarkedThreadsCallsOnTheGuestsMemoryAndNoOthers)
{
    std::string report = in_child([](Report &report) {
        board_mailbox mailbox = {};
        mailbox.heap_limit = 2 * MIB;
        CHECK(board_tap::heap_start(&mailbox));
        CHECK(!board_tap::sound_start(&mailbox, nullptr, nullptr, true));
        CHECK(field(mailbox.heap_state) == BOARD_HEAP_HELD);

        // Within the limit: the host call goes on.
        int during = -1;
        guest_map(MIB, 0x30000000, during);
        CHECK(during == 0);
        CHECK(field(mailbox.heap_bytes) == MIB && field(mailbox.heap_refused) == 0);

        // Past it: the host call on the guest's memory fails, others do not.
        const uint64_t args[6] = {0, MIB + 1, 3, 0x22, (uint64_t)-1, 0};
        board_tap::heap_call_begins(ARM_MMAP2, args);
        CHECK(host_map(guest_window) == ENOMEM);
        CHECK(host_map(elsewhere) == 0);
        int other_thread = -1;
        std::thread([&] { other_thread = host_map(guest_window); }).join();
        CHECK(other_thread == 0);
        board_tap::heap_call_ends(ARM_MMAP2, ARM_ENOMEM_RESULT);
        CHECK(field(mailbox.heap_refused) == 1 && field(mailbox.heap_bytes) == MIB);

        // Once the guest's call has returned, its thread's calls go on again.
        CHECK(host_map(guest_window) == 0);
        guest_map(MIB, 0x30100000, during);
        CHECK(during == 0);
        CHECK(field(mailbox.heap_bytes) == 2 * MIB && field(mailbox.heap_peak) == 2 * MIB);
    });
    EXPECT_EQ(report, "");
}

TEST(HeapLimit, AFailedBreakLeavesTheBreakAndCountsAsRefused)
{
    std::string report = in_child([](Report &report) {
        board_mailbox mailbox = {};
        mailbox.heap_limit = MIB;
        CHECK(board_tap::heap_start(&mailbox));
        board_tap::sound_start(&mailbox, nullptr, nullptr, true);
        const uint64_t first[6] = {0, 0, 0, 0, 0, 0};
        board_tap::heap_call_begins(ARM_BRK, first);
        board_tap::heap_call_ends(ARM_BRK, 0x19000);
        const uint64_t grow[6] = {0x19000 + MIB, 0, 0, 0, 0, 0};
        board_tap::heap_call_begins(ARM_BRK, grow);
        CHECK(host_map(guest_window) == 0);
        board_tap::heap_call_ends(ARM_BRK, 0x19000 + MIB);
        CHECK(field(mailbox.heap_bytes) == MIB);
        const uint64_t more[6] = {0x1a000 + MIB, 0, 0, 0, 0, 0};
        board_tap::heap_call_begins(ARM_BRK, more);
        CHECK(host_map(guest_window) == ENOMEM);
        board_tap::heap_call_ends(ARM_BRK, 0x19000 + MIB);
        CHECK(field(mailbox.heap_refused) == 1 && field(mailbox.heap_bytes) == MIB);
    });
    EXPECT_EQ(report, "");
}

TEST(HeapLimit, WithoutALimitNoCallIsMarked)
{
    std::string report = in_child([](Report &report) {
        board_mailbox mailbox = {};
        CHECK(!board_tap::heap_start(&mailbox));
        int during = -1;
        guest_map(64 * MIB, 0x30000000, during);
        CHECK(during == 0);
        CHECK(!board_tap::heap_refuses((pid_t)syscall(SYS_gettid)));
        CHECK(field(mailbox.heap_state) == BOARD_HEAP_UNHELD && field(mailbox.heap_refused) == 0);
    });
    EXPECT_EQ(report, "");
}

}  // namespace
