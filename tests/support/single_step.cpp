/*
 * Forks a child that runs the given function under ptrace, and reports the program counter to the
 * caller after each instruction. The child stops itself at a breakpoint, the parent steps it from
 * there until it enters a marker function, then kills it. Signals met on the way are passed on
 * with the next step. A probe with an empty function tells, once per process, whether tracing
 * works at all.
 */
#include "tests/support/single_step.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <stddef.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

namespace {

// Checked at the first wait, before body has run, so an exit status of body's own is not mistaken
// for it.
enum { CHILD_NOT_TRACEABLE = 97 };

// The stepped stretch ends where the child enters this function: its address
// is the same in the child, a copy of this process.
__attribute__((noinline, noipa)) void stepping_ends() { __asm__ volatile(""); }

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("was killed by ") + strsignal(WTERMSIG(status));
    if (WIFSTOPPED(status))
        return std::string("stopped by ") + strsignal(WSTOPSIG(status));
    return "changed state " + std::to_string(status);
}

// Waits after the kill so that no zombie is left; an interrupted wait is started again.
void end_child(pid_t child)
{
    int status;
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Fails only on a real waitpid error, with errno left for the caller's message.
bool wait_for(pid_t child, int *status)
{
    for (;;) {
        if (waitpid(child, status, 0) == child)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

bool single_step(const std::function<void()> &body, const std::function<void(pid_t, uintptr_t)> &after_step,
                 std::string *why, uint64_t max_steps)
{
    pid_t child = fork();
    if (child < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(CHILD_NOT_TRACEABLE);
        // The breakpoint stops the child for the parent, which steps it from
        // the next instruction on.
        __asm__ volatile("int3");
        body();
        stepping_ends();
        // _exit skips the exit handlers and output buffers the child copied from the parent, which
        // would otherwise run or be written twice.
        _exit(0);
    }

    int status = 0;
    if (!wait_for(child, &status)) {
        *why = std::string("waitpid: ") + strerror(errno);
        end_child(child);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_NOT_TRACEABLE) {
        *why = "no permission to trace a child process here (ptrace)";
        return false;
    }
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) {
        *why = "the child to be stepped " + describe(status);
        end_child(child);
        return false;
    }
    // If the test process dies midway, the kernel kills the child instead of leaving it behind.
    ptrace(PTRACE_SETOPTIONS, child, nullptr, (void *)(uintptr_t)PTRACE_O_EXITKILL);

    const uintptr_t end = (uintptr_t)&stepping_ends;
    int pending = 0;   // a signal the child received, passed on at the next step
    for (uint64_t steps = 0;; steps++) {
        // Tested before stepping: with max_steps 3, three steps that do not reach the end are
        // reported and the fourth is refused.
        if (steps == max_steps) {
            *why = "the stepped code ran more than " + std::to_string(max_steps) + " instructions";
            end_child(child);
            return false;
        }
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, (void *)(uintptr_t)pending) != 0 ||
            !wait_for(child, &status)) {
            *why = std::string("stepping: ") + strerror(errno);
            end_child(child);
            return false;
        }
        if (!WIFSTOPPED(status)) {
            *why = "the stepped child " + describe(status);
            end_child(child);
            return false;
        }
        if (WSTOPSIG(status) != SIGTRAP) {
            pending = WSTOPSIG(status);   // not a step: no instruction ran
            // Cancels the loop's increment. At 0 the unsigned count wraps to its maximum and the
            // increment brings it back to 0.
            steps--;
            continue;
        }
        pending = 0;
        // PEEKUSER returns the register itself, so -1 may be a value; errno, cleared here, tells
        // it from a failure.
        errno = 0;
        long pc = ptrace(PTRACE_PEEKUSER, child, (void *)offsetof(struct user_regs_struct, rip), nullptr);
        if (pc == -1 && errno != 0) {
            *why = std::string("reading the child's registers: ") + strerror(errno);
            end_child(child);
            return false;
        }
        // Left before after_step, so the call into stepping_ends is not reported as a step of
        // body.
        if ((uintptr_t)pc == end)
            break;
        after_step(child, (uintptr_t)pc);
    }
    end_child(child);
    return true;
}

bool single_step_usable(std::string *why)
{
    // -1 means not tried yet; the answer is kept, so later calls do not fork. On success reason
    // stays empty, and so does why.
    static int usable = -1;
    static std::string reason;
    if (usable < 0)
        usable = single_step([] {}, [](pid_t, uintptr_t) {}, &reason) ? 1 : 0;
    *why = reason;
    return usable == 1;
}

#else

bool single_step(const std::function<void()> &, const std::function<void(pid_t, uintptr_t)> &, std::string *why,
                 uint64_t)
{
    *why = "single-stepping is used on desktop x86-64 only";
    return false;
}

// The empty functions are never called, since single_step here just sets why and returns false.
bool single_step_usable(std::string *why) { return single_step({}, {}, why); }

#endif
