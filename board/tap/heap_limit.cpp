/*
 * Decides at a memory call's start whether it may go ahead, and brings the ledger and the
 * mailbox's figures up to date at its return. What the start decided waits in thread-local
 * variables for the return on the same thread, while the ledger, the admitted bytes and the marks
 * are shared between threads under one lock. The listener learns of a refusal through
 * heap_refuses, which looks for the thread among the marks.
 */
#include "board/tap/heap_limit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "board/mailbox.h"
#include "board/tap/heap_ledger.h"

namespace board_tap {
namespace {

const uint32_t ENOMEM_ARM = 12;

std::mutex lock;
HeapLedger ledger;
board_mailbox *mailbox;
uint64_t limit;                          // 0: none
bool holding;                            // the listener fails the marked calls
uint64_t admitted;                       // growth let through whose calls have not returned
std::set<pid_t> marked;                  // threads whose host calls fail

// The call this thread makes now.
thread_local MemoryCall current;
thread_local bool in_call;
thread_local bool refusing;
thread_local uint64_t current_growth;

pid_t own_tid() { return (pid_t)syscall(SYS_gettid); }

template <typename T>
void publish_word(T &word, T value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

}  // namespace

bool heap_start(board_mailbox *box)
{
    mailbox = box;
    limit = __atomic_load_n(&box->heap_limit, __ATOMIC_ACQUIRE);
    return limit != 0;
}

void heap_listener_ready(bool running)
{
    std::lock_guard<std::mutex> guard(lock);
    holding = running && limit != 0;
    if (limit != 0)
        __atomic_store_n(&mailbox->heap_state, (uint32_t)(running ? BOARD_HEAP_HELD : BOARD_HEAP_CANNOT),
                         __ATOMIC_RELEASE);
}

void heap_call_begins(int64_t number, const uint64_t args[6])
{
    in_call = false;
    if (limit == 0 || !is_memory_call(number))
        return;
    in_call = true;
    current.number = number;
    for (int i = 0; i < 6; i++)
        current.args[i] = (uint32_t)args[i];
    std::lock_guard<std::mutex> guard(lock);
    current_growth = ledger.growth(current);
    // Growth still under way counts too, so two threads cannot both take the last room: with a
    // limit of 1000 pages, 900 held and 60 admitted, 50 more are refused and 40 pass.
    refusing = holding && current_growth != 0 && ledger.bytes() + admitted + current_growth > limit;
    if (refusing) {
        marked.insert(own_tid());
        // A refused call reserves nothing, so its return has nothing to give back.
        current_growth = 0;
    }
    admitted += current_growth;
}

void heap_call_ends(int64_t number, int64_t result)
{
    if (!in_call || number != current.number)
        return;
    in_call = false;
    uint32_t value = (uint32_t)result;
    std::lock_guard<std::mutex> guard(lock);
    admitted -= current_growth;
    if (refusing) {
        refusing = false;
        marked.erase(own_tid());
        // A brk that fails leaves the break where it was.
        bool failed = current.number == ARM_NR_BRK ? value < current.args[0] : value == (uint32_t)-ENOMEM_ARM;
        // A refused brk returns a break below the one asked for; the other calls return -12, which
        // is 0xFFFFFFF4 in 32 bits. A marked call that succeeded all the same is settled below
        // like any other.
        if (failed) {
            publish_word(mailbox->heap_refused, mailbox->heap_refused + 1);
            // The break a failed brk gives back is the one in force.
            if (current.number == ARM_NR_BRK)
                ledger.settle(current, value);
            return;
        }
    }
    ledger.settle(current, value);
    publish_word(mailbox->heap_bytes, ledger.bytes());
    if (ledger.bytes() > mailbox->heap_peak)
        publish_word(mailbox->heap_peak, ledger.bytes());
}

bool heap_refuses(pid_t tid)
{
    std::lock_guard<std::mutex> guard(lock);
    return marked.count(tid) != 0;
}

}  // namespace board_tap
