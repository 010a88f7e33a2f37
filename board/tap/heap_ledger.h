// The program's heap as the tap counts it: the anonymous memory it can write
// (mmap2 of anonymous pages with PROT_WRITE, brk growth above its first
// break), page by page, from its own memory calls and their results. Pages
// it maps without PROT_WRITE (musl's reserved meta areas, guard pages) are
// known but not counted until an mprotect makes them writable; file
// mappings (the ELF's, /dev/mem's) and the stack qemu maps for it are not
// the heap. This is what musl's malloc takes from the kernel, so a limit
// on it fails the same allocation that a limit on the handheld's free
// memory would.
//
// Only the counting: the tap asks before a call what it would add, and
// tells the ledger the call's result after.
#pragma once

#include <stdint.h>

#include <map>

namespace board_tap {

// A guest memory call: its ARM number and its six arguments.
struct MemoryCall {
    int64_t number;
    uint32_t args[6];
};

// The calls the ledger follows (ARM EABI numbers).
enum : int64_t {
    ARM_NR_BRK = 45,
    ARM_NR_MUNMAP = 91,
    ARM_NR_MPROTECT = 125,
    ARM_NR_MREMAP = 163,
    ARM_NR_MMAP2 = 192,
};

bool is_memory_call(int64_t number);

class HeapLedger {
public:
    // Bytes the call would add to the heap if it succeeds; 0 for one that
    // adds none (a release, a mapping of a file, one without PROT_WRITE).
    uint64_t growth(const MemoryCall &call) const;

    // The call has returned result (the guest's 32-bit value; -4095..-1 an
    // error, brk's the break it left).
    void settle(const MemoryCall &call, uint32_t result);

    // The heap's size now, in bytes.
    uint64_t bytes() const { return counted_; }

private:
    enum class Kind : uint8_t { reserved, counted };
    struct Span {
        uint64_t end;
        Kind kind;
    };

    void set(uint64_t start, uint64_t end, Kind kind);
    void clear(uint64_t start, uint64_t end);
    uint64_t bytes_in(uint64_t start, uint64_t end, Kind kind) const;
    const Span *span_at(uint64_t address, uint64_t *start) const;

    std::map<uint64_t, Span> spans_;    // by start; never overlapping, whole pages
    uint64_t counted_ = 0;
    bool break_known_ = false;
    uint64_t break_page_ = 0;           // the break, rounded up to a page
};

}  // namespace board_tap
