/*
 * Measures test bodies: how many instructions they run, and what memory holds after each change to
 * a watched word. One of three implementations is compiled in. On x86-64, ways() picks the
 * processor's facilities or single-stepping, separately for counting and for watching. On ARM,
 * commands go out as system calls and the plugin's answers come back through a memory file.
 * Elsewhere the functions return zeros or nothing. Progress is kept in unlocked file-level
 * variables, so one measurement must end before the next begins, and none may be nested in a body.
 */
#include "tests/support/code_watch.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <sys/ptrace.h>

#include "tests/support/perf_events.h"
#include "tests/support/single_step.h"
#elif defined(__arm__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "tests/support/code_watch_protocol.h"
#endif

namespace {

// These size the static arrays below as well as the checks. MAX_SEEN_BYTES bounds one snapshot of
// all the stretches together, not each stretch.
enum { MAX_MARKS = 64, MAX_WORDS = 4, MAX_STRETCHES = 4, MAX_SEEN_BYTES = 4096, MAX_STORES = 16 };

// Must pass before a watch is set up, because stores_by_watchpoints copies into fixed arrays
// without checking again. Two stretches of 2048 bytes pass; one byte more fails. The number of
// stores cannot be known yet, so those past MAX_STORES are dropped as they occur.
bool fits(const std::vector<const void *> &words, const std::vector<Stretch> &seen)
{
    size_t bytes = 0;
    for (const Stretch &s : seen)
        bytes += s.bytes;
    if (words.size() <= MAX_WORDS && seen.size() <= MAX_STRETCHES && bytes <= MAX_SEEN_BYTES)
        return true;
    ADD_FAILURE() << "code watch: at most " << MAX_WORDS << " words and " << MAX_STRETCHES << " stretches of "
                  << MAX_SEEN_BYTES << " bytes in all";
    return false;
}

// Marks the test as failed but does not leave the caller, which still has to return an empty or
// zero result itself.
void failed(const std::string &why) { ADD_FAILURE() << "code watch: " << why; }

}  // namespace

#if defined(__x86_64__)

// ---- Desktop x86-64: the processor's counter and watchpoints, or stepping --

namespace {

enum class Way { none, processor, stepping };

// How to count, and how to watch, on this machine; found once.
struct Ways {
    // Chosen separately, since a machine may offer one of the two and not the other.
    Way counting = Way::none, watching = Way::none;
    // how is always composed, but describes the truth only when both ways were found; why is
    // filled only when one is missing.
    std::string how, why;
};

const Ways &ways()
{
    static Ways found;
    static bool looked;
    if (looked)
        return found;
    looked = true;
    std::string no_counter, no_watchpoint, no_stepping;
    // Opened only to learn whether it can be; each measurement opens its own.
    int counter = open_instruction_counter();
    if (counter >= 0)
        close(counter);
    else
        no_counter = std::string("no instruction counter here: ") + strerror(errno);
    static int word;
    int watch = open_write_watchpoint(&word);
    if (watch >= 0)
        close(watch);
    else
        no_watchpoint = std::string("no hardware watchpoints here: ") + strerror(errno);
    // Stepping can stand in for either facility, so it is tried only if one is missing. When both
    // open, no_stepping stays empty and is not needed, as neither way can then be none.
    bool stepping = (counter < 0 || watch < 0) && single_step_usable(&no_stepping);

    found.counting = counter >= 0 ? Way::processor : stepping ? Way::stepping : Way::none;
    found.watching = watch >= 0 ? Way::processor : stepping ? Way::stepping : Way::none;
    found.how = std::string(counter >= 0 ? "instructions counted by the processor's counter"
                                         : "instructions counted by single-stepping under ptrace (" + no_counter + ")") +
                "; " +
                (watch >= 0 ? "stores seen by the processor's watchpoints"
                            : "stores seen by single-stepping under ptrace (" + no_watchpoint + ")");
    if (found.counting == Way::none || found.watching == Way::none)
        found.why = (no_counter.empty() ? no_watchpoint : no_counter) + ", and " + no_stepping;
    return found;
}

// code_watch_mark takes no arguments, so the counter reaches it through this variable; -1 makes it
// return at once.
int marking_counter = -1;   // while a counted body runs with marks
uint64_t marks_noted[MAX_MARKS];
int marks_taken;

// ---- Stores, as the watchpoints' signal handler sees them ------------------

struct Watch {
    const void *words[MAX_WORDS];
    uint32_t values[MAX_WORDS];
    size_t word_count;
    Stretch seen[MAX_STRETCHES];
    size_t seen_count;
    uint8_t bytes[MAX_STORES][MAX_SEEN_BYTES];
    size_t word_stored[MAX_STORES];
    // The number of finished entries. It is raised only after an entry's bytes and word index are
    // in place, so it never covers a half-written one.
    volatile sig_atomic_t stores;
};
Watch watch;

// The handler reads memory as the processor holds it, past the thread
// sanitizer: that makes an atomic store inside its own runtime, holding a
// lock that an instrumented read of the same word would wait for here.
#define UNINSTRUMENTED __attribute__((no_sanitize("thread")))

UNINSTRUMENTED uint32_t word_at(const void *address) { return *(const volatile uint32_t *)address; }

// Copies byte by byte because a call to memcpy could land in the sanitizer's own version of it;
// the volatile reads keep the loop a loop.
UNINSTRUMENTED void copy_out(uint8_t *to, const void *from, size_t bytes)
{
    for (size_t i = 0; i < bytes; i++)
        to[i] = ((const volatile uint8_t *)from)[i];
}

// Does not ask which watchpoint fired: it compares every watched word with its last known value. A
// store that changes nothing leaves no entry, and two words found changed in one signal give two
// entries, in index order.
UNINSTRUMENTED void on_watchpoint(int, siginfo_t *, void *)
{
    for (size_t w = 0; w < watch.word_count; w++) {
        uint32_t value = word_at(watch.words[w]);
        if (value == watch.values[w])
            continue;
        watch.values[w] = value;
        int n = watch.stores;
        // Full: later stores are dropped, and the first MAX_STORES entries stay as they are.
        if (n >= MAX_STORES)
            return;
        // Offset in the snapshot. Stretches of 8 and 4 bytes land at 0 and 8, which makes 12 bytes
        // in all.
        size_t at = 0;
        for (size_t s = 0; s < watch.seen_count; s++) {
            copy_out(watch.bytes[n] + at, watch.seen[s].address, watch.seen[s].bytes);
            at += watch.seen[s].bytes;
        }
        watch.word_stored[n] = w;
        watch.stores = n + 1;
    }
}

std::vector<StoreSeen> stores_by_watchpoints(const std::function<void()> &body,
                                             const std::vector<const void *> &words, const std::vector<Stretch> &seen)
{
    watch.word_count = words.size();
    size_t total = 0;
    for (size_t w = 0; w < words.size(); w++) {
        watch.words[w] = words[w];
        // The starting value; a store counts as a change only against this or a later recorded
        // value.
        watch.values[w] = word_at(words[w]);
    }
    watch.seen_count = seen.size();
    for (size_t s = 0; s < seen.size(); s++) {
        watch.seen[s] = seen[s];
        total += seen[s].bytes;
    }
    watch.stores = 0;

    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_watchpoint;
    action.sa_flags = SA_SIGINFO;
    // The handler has to be in place before a watchpoint opens, since an unhandled SIGTRAP ends
    // the process.
    if (sigaction(SIGTRAP, &action, &previous) != 0) {
        failed(std::string("sigaction: ") + strerror(errno));
        return {};
    }
    std::vector<int> watchpoints;
    for (const void *word : words)
        watchpoints.push_back(open_write_watchpoint(word));
    // If even one watchpoint failed to open, body is not run at all: a partial watch would give a
    // misleading order of stores.
    bool armed = std::find(watchpoints.begin(), watchpoints.end(), -1) == watchpoints.end();
    // Kept here because the close and sigaction calls below may change errno.
    int error = errno;
    if (armed)
        body();
    for (int fd : watchpoints)
        if (fd >= 0)
            close(fd);
    // Restored only after the watchpoints are closed, so that their traps do not reach the
    // previous handler.
    sigaction(SIGTRAP, &previous, nullptr);
    if (!armed) {
        failed(std::string("a watchpoint would not open: ") + strerror(error));
        return {};
    }

    std::vector<StoreSeen> stores;
    // Takes only the total bytes in use from each row of MAX_SEEN_BYTES.
    for (int n = 0; n < watch.stores; n++)
        stores.push_back({watch.word_stored[n], std::vector<uint8_t>(watch.bytes[n], watch.bytes[n] + total)});
    return stores;
}

// ---- The same by single-stepping --------------------------------------------

// Reads the child's memory as its tracer.
bool peek(pid_t child, const void *address, void *to, size_t bytes)
{
    // Reads are made in aligned 8-byte units, so none crosses into a page that holds no requested
    // byte. For 4 bytes at 0x1004, first is 0x1000 and end is 0x1008: one read, of which bytes 4
    // to 7 are kept.
    uintptr_t first = (uintptr_t)address & ~(uintptr_t)7;
    uintptr_t end = (uintptr_t)address + bytes;
    for (uintptr_t at = first; at < end; at += 8) {
        // The request returns the data itself, so -1 may be a real value; only an errno set after
        // this clearing tells a failure.
        errno = 0;
        long word = ptrace(PTRACE_PEEKDATA, child, (void *)at, nullptr);
        if (word == -1 && errno != 0)
            return false;
        for (unsigned i = 0; i < 8; i++) {
            uintptr_t byte = at + i;
            // x86-64 is little-endian, so the byte at address at + i is in bits 8 * i and up.
            if (byte >= (uintptr_t)address && byte < end)
                ((uint8_t *)to)[byte - (uintptr_t)address] = (uint8_t)((unsigned long)word >> (8 * i));
        }
    }
    return true;
}

// Body runs in a forked child, so its writes to ordinary memory are not seen by the caller
// afterwards. After each step the tracer reads the words from the child and compares them, as
// on_watchpoint does within one process.
std::vector<StoreSeen> stores_by_stepping(const std::function<void()> &body, const std::vector<const void *> &words,
                                          const std::vector<Stretch> &seen)
{
    std::vector<uint32_t> values(words.size());
    // Read in this process before the fork, which gives the child the same starting values.
    for (size_t w = 0; w < words.size(); w++)
        memcpy(&values[w], words[w], 4);
    std::vector<StoreSeen> stores;
    bool readable = true;
    std::string why;
    bool stepped = single_step(
        body,
        [&](pid_t child, uintptr_t) {
            // After one failed read, readable stays false and the later steps read nothing more.
            for (size_t w = 0; w < words.size() && readable; w++) {
                uint32_t value;
                readable = peek(child, words[w], &value, sizeof value);
                if (!readable || value == values[w])
                    continue;
                values[w] = value;
                StoreSeen store{w, {}};
                for (const Stretch &s : seen) {
                    size_t at = store.bytes.size();
                    store.bytes.resize(at + s.bytes);
                    readable = readable && peek(child, s.address, store.bytes.data() + at, s.bytes);
                }
                // values is updated even when the list is full, but the further stores are left
                // out.
                if (stores.size() < MAX_STORES)
                    stores.push_back(std::move(store));
            }
        },
        &why);
    if (!stepped)
        failed(why);
    else if (!readable)
        failed(std::string("cannot read the stepped child's memory: ") + strerror(errno));
    return stores;
}

// What a stepped count of one body runs: the same calls around every body.
__attribute__((noinline, noipa)) void stepped_body_starts() { __asm__ volatile(""); }
__attribute__((noinline, noipa)) void stepped_body_ends() { __asm__ volatile(""); }
// Kept out of line, like the two functions it calls, so that their addresses are really reached
// and the instructions around a body are the same for each body.
__attribute__((noinline, noipa)) void run_stepped_body(const std::function<void()> &body)
{
    stepped_body_starts();
    body();
    stepped_body_ends();
}

}  // namespace

bool code_watch_usable(std::string *how_or_why)
{
    const Ways &found = ways();
    // Both abilities are required: a machine that can count but not watch is reported as unusable.
    bool usable = found.counting != Way::none && found.watching != Way::none;
    *how_or_why = usable ? found.how : found.why;
    return usable;
}

// With the processor's counter, a body runs five times in this process; with stepping it runs
// once, in a child. Bodies must therefore bear being repeated, and must not rely on leaving
// results behind.
std::vector<uint64_t> instructions_of_each(const std::vector<std::function<void()>> &bodies)
{
    std::vector<uint64_t> counts(bodies.size(), 0);
    if (ways().counting == Way::processor) {
        int counter = open_instruction_counter();
        if (counter < 0) {
            failed(std::string("the instruction counter would not open: ") + strerror(errno));
            return counts;
        }
        // The fewest of five runs: the counter is exact, but a run can come
        // out larger (by an interrupt's return to user space).
        for (size_t i = 0; i < bodies.size(); i++)
            counts[i] = instructions_on(counter, bodies[i], 5);
        close(counter);
        return counts;
    }
    // One child for all bodies: each count runs from one body's entry into
    // stepped_body_starts to the next one's, the same call around every body.
    const uintptr_t starts = (uintptr_t)&stepped_body_starts, ends = (uintptr_t)&stepped_body_ends;
    // Index of the body being counted. It and the counts live in the tracing process, outside the
    // child that runs the bodies.
    size_t body = 0;
    bool counting = false;
    std::string why;
    bool stepped = single_step(
        [&bodies] {
            for (const std::function<void()> &b : bodies)
                run_stepped_body(b);
        },
        [&](pid_t, uintptr_t pc) {
            // The marker's first instruction is not counted, and neither is the one that enters
            // stepped_body_ends. Steps at starts, x, y, ends give a count of 2.
            if (pc == starts)
                counting = true;
            else if (pc == ends && counting) {
                counting = false;
                body++;
            } else if (counting && body < counts.size())
                counts[body]++;
        },
        &why);
    // A child that ends early leaves body short of the number of bodies; all counts are then given
    // up, not just the missing ones.
    if (!stepped || body != bodies.size()) {
        failed(stepped ? "the stepped bodies did not all run" : why);
        return std::vector<uint64_t>(bodies.size(), 0);
    }
    return counts;
}

InstructionMarks instructions_with_marks(const std::function<void()> &body)
{
    InstructionMarks result;
    if (ways().counting == Way::processor) {
        int counter = open_instruction_counter();
        if (counter < 0) {
            failed(std::string("the instruction counter would not open: ") + strerror(errno));
            return result;
        }
        marks_taken = 0;
        marking_counter = counter;
        // One run only, because a second would add its own marks after those of the first.
        result.total = instructions_on(counter, body, 1);
        marking_counter = -1;
        close(counter);
        // marks_taken goes on rising past the array's end: after 70 calls it is 70, and 64 marks
        // are copied.
        result.marks.assign(marks_noted, marks_noted + std::min(marks_taken, (int)MAX_MARKS));
        return result;
    }
    const uintptr_t mark = (uintptr_t)&code_watch_mark;
    std::string why;
    bool stepped = single_step(
        body,
        [&result, mark](pid_t, uintptr_t pc) {
            // Noted before this step is added to the total: if the mark's entry is the tenth
            // instruction, the mark is 9.
            if (pc == mark && result.marks.size() < MAX_MARKS)
                result.marks.push_back(result.total);
            result.total++;
        },
        &why);
    if (!stepped)
        failed(why);
    return result;
}

// Not inlined, so that stepping sees it entered at its address; past the
// thread sanitizer, whose checks of these words would cost more at one call
// than at another.
__attribute__((noinline, noipa)) UNINSTRUMENTED void code_watch_mark()
{
    // Also the way out when stepping, where marking_counter stays -1 and the tracer notes the mark
    // from the address alone.
    if (marking_counter < 0)
        return;
    uint64_t count = 0;
    if (read_counter(marking_counter, &count) == 0 && marks_taken < MAX_MARKS)
        marks_noted[marks_taken] = count;
    marks_taken++;
}

std::vector<StoreSeen> stores_seen(const std::function<void()> &body, const std::vector<const void *> &words,
                                   const std::vector<Stretch> &seen)
{
    if (!fits(words, seen))
        return {};
    if (ways().watching == Way::processor)
        return stores_by_watchpoints(body, words, seen);
    // Taken for Way::none too, so callers should ask code_watch_usable first.
    return stores_by_stepping(body, words, seen);
}

#elif defined(__arm__)

// ---- The handheld build under qemu-arm: the code-watch plugin ---------------

namespace {

int reply = -1;    // the file the plugin answers in
// Set only by instructions_with_marks, so marks reached during other measurements send no command.
bool marking;

// The system call's result is ignored, since answers arrive in the reply file.
void command(int what, uintptr_t a = 0, uintptr_t b = 0) { syscall(CODE_WATCH_SYSCALL, what, a, b); }

struct Record {
    uint32_t kind;
    std::vector<uint8_t> payload;
};

// The plugin's answers since the last call; the file is emptied for the next.
std::vector<Record> answers()
{
    std::vector<Record> records;
    struct stat status;
    if (fstat(reply, &status) != 0)
        return records;
    std::vector<uint8_t> file((size_t)status.st_size);
    if (pread(reply, file.data(), file.size(), 0) != (ssize_t)file.size())
        return records;
    // Truncating does not move the file offset, which the plugin's writes share. Without the seek,
    // its next record would land at the old offset, behind a gap of zeros.
    if (ftruncate(reply, 0) != 0 || lseek(reply, 0, SEEK_SET) != 0)
        return records;
    for (size_t at = 0; at + sizeof(code_watch_record) <= file.size();) {
        code_watch_record header;
        // Copied out because payloads vary in length, so a header may start at an unaligned
        // offset.
        memcpy(&header, file.data() + at, sizeof header);
        at += sizeof header;
        // A record cut short ends the list; the complete ones before it are kept.
        if (at + header.bytes > file.size())
            break;
        records.push_back({header.kind, std::vector<uint8_t>(file.begin() + at, file.begin() + at + header.bytes)});
        at += header.bytes;
    }
    return records;
}

uint64_t count_in(const Record &record)
{
    uint64_t count = 0;
    // A payload of another size is read as a count of 0.
    if (record.payload.size() == sizeof count)
        memcpy(&count, record.payload.data(), sizeof count);
    return count;
}

// An empty string means the plugin is there. The first call creates the reply file and makes the
// handshake, so it must come before other commands; later calls repeat the stored answer.
const std::string &plugin_missing()
{
    static std::string why;
    static bool looked;
    if (looked)
        return why;
    looked = true;
    reply = memfd_create("code-watch", MFD_CLOEXEC);
    if (reply < 0) {
        why = std::string("memfd_create: ") + strerror(errno);
        return why;
    }
    // The plugin is given this word's address, not its value. Getting the same value back shows
    // that it translates this program's addresses correctly.
    static const uint32_t magic = CODE_WATCH_MAGIC;
    command(CODE_WATCH_HELLO, (uintptr_t)reply, (uintptr_t)&magic);
    std::vector<Record> records = answers();
    // With no plugin to take the command, nothing is written to the file.
    if (records.empty())
        why = "not run under qemu-arm with the code-watch plugin (tests/support/code_watch_plugin.c), "
              "which the device tests' runs load from the desktop build";
    else if (records.size() != 1 || records[0].kind != CODE_WATCH_HELLO || records[0].payload.size() != 4 ||
             memcmp(records[0].payload.data(), &magic, 4) != 0)
        why = "the code-watch plugin cannot read this program's memory";
    return why;
}

// Counts body; the records it gave, STOP last.
std::vector<Record> counted(const std::function<void()> &body)
{
    if (!plugin_missing().empty()) {
        failed(plugin_missing());
        return {};
    }
    // Words and stretches must be sent before this, because the plugin decides at START whether to
    // watch. STOP makes it forget them, so they are sent anew for each measurement.
    command(CODE_WATCH_START);
    body();
    command(CODE_WATCH_STOP);
    std::vector<Record> records = answers();
    // STOP is answered after the marks and stores, so finding it last shows that the count was
    // completed.
    if (records.empty() || records.back().kind != CODE_WATCH_STOP) {
        failed("the plugin did not answer the count");
        return {};
    }
    return records;
}

}  // namespace

bool code_watch_usable(std::string *how_or_why)
{
    *how_or_why = plugin_missing();
    if (!how_or_why->empty())
        return false;
    *how_or_why = "instructions counted and stores seen by qemu's code-watch plugin";
    return true;
}

std::vector<uint64_t> instructions_of_each(const std::vector<std::function<void()>> &bodies)
{
    std::vector<uint64_t> counts;
    for (const std::function<void()> &body : bodies) {
        std::vector<Record> records = counted(body);
        // A failed count still adds an entry, which keeps the results in step with bodies.
        counts.push_back(records.empty() ? 0 : count_in(records.back()));
    }
    return counts;
}

InstructionMarks instructions_with_marks(const std::function<void()> &body)
{
    InstructionMarks result;
    marking = true;
    std::vector<Record> records = counted(body);
    marking = false;
    for (const Record &record : records) {
        if (record.kind == CODE_WATCH_MARK && result.marks.size() < MAX_MARKS)
            result.marks.push_back(count_in(record));
        else if (record.kind == CODE_WATCH_STOP)
            result.total = count_in(record);
    }
    return result;
}

__attribute__((noinline)) void code_watch_mark()
{
    if (marking)
        command(CODE_WATCH_MARK);
}

std::vector<StoreSeen> stores_seen(const std::function<void()> &body, const std::vector<const void *> &words,
                                   const std::vector<Stretch> &seen)
{
    if (!fits(words, seen))
        return {};
    if (!plugin_missing().empty()) {
        failed(plugin_missing());
        return {};
    }
    // Sent in order, so the index the plugin puts in a record is also the index in words. It takes
    // a word's starting value on this command.
    for (const void *word : words)
        command(CODE_WATCH_WORD, (uintptr_t)word);
    for (const Stretch &s : seen)
        command(CODE_WATCH_SEEN, (uintptr_t)s.address, s.bytes);
    std::vector<StoreSeen> stores;
    for (const Record &record : counted(body)) {
        if (record.kind != CODE_WATCH_WORD || record.payload.size() < 4 || stores.size() >= MAX_STORES)
            continue;
        uint32_t word;
        memcpy(&word, record.payload.data(), 4);
        // The payload is the 4-byte word index followed by the stretches' bytes; with 12 bytes of
        // stretches it is 16 long.
        stores.push_back({word, std::vector<uint8_t>(record.payload.begin() + 4, record.payload.end())});
    }
    return stores;
}

#else

bool code_watch_usable(std::string *how_or_why)
{
    *how_or_why = "code is counted and watched on desktop x86-64 and under qemu-arm only";
    return false;
}

std::vector<uint64_t> instructions_of_each(const std::vector<std::function<void()>> &bodies)
{
    // One zero per body, so that callers can still index the result.
    return std::vector<uint64_t>(bodies.size(), 0);
}

InstructionMarks instructions_with_marks(const std::function<void()> &) { return {}; }
void code_watch_mark() {}
std::vector<StoreSeen> stores_seen(const std::function<void()> &, const std::vector<const void *> &,
                                   const std::vector<Stretch> &)
{
    return {};
}

#endif

// Taking element 0 is valid even after a failure, because each implementation returns one count
// per body.
uint64_t instructions_of(const std::function<void()> &body) { return instructions_of_each({body})[0]; }
