/*
 * Keeps a map of the guest's anonymous pages as spans of two kinds, writable ones that count and
 * reserved ones that do not, with a running byte total beside it. growth works out from a call's
 * arguments and the present map what it would add, and changes nothing; settle applies the same
 * call once its result is known. The map is altered through set and clear alone, which keep spans
 * from overlapping and the total in step. Nothing here locks, so callers must serialise access.
 */
#include "board/tap/heap_ledger.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace board_tap {
namespace {

// The guest's (ARM Linux) flags and page.
const uint64_t page = 4096;
const uint32_t PROT_WRITE_ARM = 0x2;
const uint32_t MAP_FIXED_ARM = 0x10, MAP_ANONYMOUS_ARM = 0x20, MAP_FIXED_NOREPLACE_ARM = 0x100000;

// Rounds in 64 bits, so a length near 4 GiB does not wrap: 0xFFFFF001 becomes 0x100000000. 1
// becomes 4096, and 0 stays 0.
uint64_t page_up(uint64_t bytes) { return (bytes + page - 1) & ~(page - 1); }

bool failed(uint32_t result) { return result >= 0xFFFFF001u; }

}  // namespace

bool is_memory_call(int64_t number)
{
    return number == ARM_NR_BRK || number == ARM_NR_MUNMAP || number == ARM_NR_MPROTECT ||
           number == ARM_NR_MREMAP || number == ARM_NR_MMAP2;
}

const HeapLedger::Span *HeapLedger::span_at(uint64_t address, uint64_t *start) const
{
    // upper_bound finds the first span that starts after the address, so only the one before it
    // can hold the address.
    auto it = spans_.upper_bound(address);
    if (it == spans_.begin())
        return nullptr;
    --it;
    if (address >= it->second.end)
        return nullptr;
    *start = it->first;
    return &it->second;
}

uint64_t HeapLedger::bytes_in(uint64_t start, uint64_t end, Kind kind) const
{
    uint64_t bytes = 0;
    // Starts one span back, as that one may reach into the range; if it ends short of it, the from
    // < to test drops it.
    auto it = spans_.upper_bound(start);
    if (it != spans_.begin())
        --it;
    for (; it != spans_.end() && it->first < end; ++it) {
        uint64_t from = std::max(it->first, start), to = std::min(it->second.end, end);
        if (from < to && it->second.kind == kind)
            bytes += to - from;
    }
    return bytes;
}

void HeapLedger::clear(uint64_t start, uint64_t end)
{
    auto it = spans_.upper_bound(start);
    if (it != spans_.begin() && std::prev(it)->second.end > start)
        --it;
    while (it != spans_.end() && it->first < end) {
        uint64_t s = it->first;
        Span span = it->second;
        it = spans_.erase(it);
        uint64_t from = std::max(s, start), to = std::min(span.end, end);
        // Only the overlap leaves the total, since what sticks out on either side goes back into
        // the map with its kind: clearing 0x2000-0x3000 in a counted span 0x1000-0x5000 takes off
        // 0x1000 and leaves 0x1000-0x2000 and 0x3000-0x5000.
        if (span.kind == Kind::counted)
            counted_ -= to - from;
        if (s < start)
            spans_[s] = Span{start, span.kind};
        if (span.end > end)
            it = spans_.emplace(end, Span{span.end, span.kind}).first;
    }
}

void HeapLedger::set(uint64_t start, uint64_t end, Kind kind)
{
    if (start >= end)
        return;
    // Clearing first keeps pages that were already counted from being added twice.
    clear(start, end);
    spans_[start] = Span{end, kind};
    if (kind == Kind::counted)
        counted_ += end - start;
}

uint64_t HeapLedger::growth(const MemoryCall &call) const
{
    const uint32_t *a = call.args;
    switch (call.number) {
    case ARM_NR_MMAP2: {
        if (!(a[3] & MAP_ANONYMOUS_ARM) || !(a[2] & PROT_WRITE_ARM) || a[1] == 0)
            return 0;
        uint64_t bytes = page_up(a[1]);
        // At a fixed address it replaces what was there.
        if (a[3] & (MAP_FIXED_ARM | MAP_FIXED_NOREPLACE_ARM))
            bytes -= bytes_in(a[0], (uint64_t)a[0] + bytes, Kind::counted);
        return bytes;
    }
    case ARM_NR_MPROTECT:
        if (!(a[2] & PROT_WRITE_ARM))
            return 0;
        // Pages already writable are in the total, and settle leaves unknown ones unknown, so only
        // reserved bytes add.
        return bytes_in(a[0], (uint64_t)a[0] + page_up(a[1]), Kind::reserved);
    case ARM_NR_MREMAP: {
        uint64_t start;
        const Span *span = span_at(a[0], &start);
        uint64_t old_bytes = page_up(a[1]), new_bytes = page_up(a[2]);
        if (span == nullptr || span->kind != Kind::counted || new_bytes <= old_bytes)
            return 0;
        return new_bytes - old_bytes;
    }
    case ARM_NR_BRK: {
        uint64_t wanted = page_up(a[0]);
        if (!break_known_ || a[0] == 0 || wanted <= break_page_)
            return 0;
        // With the break page at 0x20000, brk(0x21800) rounds up to 0x22000 and adds 0x2000, less
        // anything counted there already.
        return wanted - break_page_ - bytes_in(break_page_, wanted, Kind::counted);
    }
    default:
        return 0;
    }
}

void HeapLedger::settle(const MemoryCall &call, uint32_t result)
{
    const uint32_t *a = call.args;
    switch (call.number) {
    case ARM_NR_MMAP2:
        if (failed(result) || a[1] == 0)
            return;
        if (a[3] & MAP_ANONYMOUS_ARM)
            set(result, result + page_up(a[1]), (a[2] & PROT_WRITE_ARM) ? Kind::counted : Kind::reserved);
        else
            clear(result, result + page_up(a[1]));
        return;
    case ARM_NR_MUNMAP:
        if (!failed(result))
            clear(a[0], (uint64_t)a[0] + page_up(a[1]));
        return;
    case ARM_NR_MPROTECT: {
        if (failed(result))
            return;
        // The anonymous pages in the range change kind; others stay unknown.
        uint64_t start = a[0], end = start + page_up(a[1]);
        struct Piece {
            uint64_t from, to;
        };
        // Gathered first, because set erases and inserts spans and would upset the walk.
        std::vector<Piece> pieces;
        auto it = spans_.upper_bound(start);
        if (it != spans_.begin())
            --it;
        for (; it != spans_.end() && it->first < end; ++it) {
            uint64_t from = std::max(it->first, start), to = std::min(it->second.end, end);
            if (from < to)
                pieces.push_back(Piece{from, to});
        }
        Kind kind = (a[2] & PROT_WRITE_ARM) ? Kind::counted : Kind::reserved;
        for (const Piece &piece : pieces)
            set(piece.from, piece.to, kind);
        return;
    }
    case ARM_NR_MREMAP: {
        if (failed(result))
            return;
        uint64_t start;
        const Span *span = span_at(a[0], &start);
        bool known = span != nullptr;
        // Copied now, as the clear below erases the span that the pointer refers to.
        Kind kind = known ? span->kind : Kind::reserved;
        clear(a[0], (uint64_t)a[0] + page_up(a[1]));
        if (known)
            set(result, (uint64_t)result + page_up(a[2]), kind);
        else
            clear(result, (uint64_t)result + page_up(a[2]));
        return;
    }
    case ARM_NR_BRK: {
        // The first call tells where the break starts (musl's first is
        // brk(0)); what lies below it is the program's own.
        uint64_t now = page_up(result);
        if (!break_known_) {
            break_known_ = true;
            break_page_ = now;
            return;
        }
        // A brk that failed returns the break in force, so now equals break_page_ and neither
        // branch runs.
        if (now > break_page_)
            set(break_page_, now, Kind::counted);
        else if (now < break_page_)
            clear(now, break_page_);
        break_page_ = now;
        return;
    }
    default:
        return;
    }
}

}  // namespace board_tap
