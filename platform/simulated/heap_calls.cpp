// The program's heap calls, held to the handheld's heap. The linker sends
// every program's malloc, calloc, realloc, free, posix_memalign,
// aligned_alloc, memalign and operator new and delete (every form) here
// (--wrap, see CMakeLists.txt). On the program's threads, outside the
// simulator's own scopes (sim.h), each block is counted at what the
// handheld's C library would take for it (heap_cost.cpp); one that does not
// fit under the limit is refused as the handheld refuses it: null with
// errno ENOMEM, ENOMEM from posix_memalign, the new handler or
// std::bad_alloc from operator new, null from its nothrow forms. Every call
// is then passed on to the process's own heap (the C library's, or a
// sanitizer's), which hands out the memory.
//
// A free or delete of a block nobody counted (the C library's strdup, the
// simulator's own) is passed on and changes nothing. Calls made inside a
// shared library (the C++ library's out-of-line string code) never come
// here: on the desktop their blocks are neither counted nor seen freed.
//
// Only this file refers to the __real_ functions, and nothing else refers to
// it: a program linked without the wrapping never pulls it in.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <new>

#include "platform/simulated/heap_account.h"
#include "platform/simulated/sim.h"

// The letter of size_t in a mangled name.
#if __SIZEOF_SIZE_T__ == 8
#define SIZE_CODE "m"
#else
#define SIZE_CODE "j"
#endif
#define NEW(form) "_Znw" SIZE_CODE form
#define NEW_ARRAY(form) "_Zna" SIZE_CODE form
#define NOTHROW "RKSt9nothrow_t"
#define ALIGN "St11align_val_t"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *pointer, size_t size);
void __real_free(void *pointer);
int __real_posix_memalign(void **pointer, size_t alignment, size_t size);
void *__real_aligned_alloc(size_t alignment, size_t size);
void *__real_memalign(size_t alignment, size_t size);
}

void *real_new(size_t size) __asm__("__real_" NEW(""));
void *real_new_array(size_t size) __asm__("__real_" NEW_ARRAY(""));
void *real_new_nothrow(size_t size, const std::nothrow_t &) noexcept __asm__("__real_" NEW(NOTHROW));
void *real_new_array_nothrow(size_t size, const std::nothrow_t &) noexcept __asm__("__real_" NEW_ARRAY(NOTHROW));
void *real_new_aligned(size_t size, std::align_val_t) __asm__("__real_" NEW(ALIGN));
void *real_new_array_aligned(size_t size, std::align_val_t) __asm__("__real_" NEW_ARRAY(ALIGN));
void *real_new_aligned_nothrow(size_t size, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__real_" NEW(ALIGN NOTHROW));
void *real_new_array_aligned_nothrow(size_t size, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__real_" NEW_ARRAY(ALIGN NOTHROW));
void real_delete(void *pointer) noexcept __asm__("__real__ZdlPv");
void real_delete_array(void *pointer) noexcept __asm__("__real__ZdaPv");
void real_delete_aligned(void *pointer, std::align_val_t) noexcept __asm__("__real__ZdlPv" ALIGN);
void real_delete_array_aligned(void *pointer, std::align_val_t) noexcept __asm__("__real__ZdaPv" ALIGN);

using sim::OwnAllocations;
using sim::heap_cost;
namespace heap = sim::heap;

namespace {

// mallocng serves an alignment above 16 by a request that much larger, of
// which it hands out the aligned part.
uint64_t aligned_cost(size_t alignment, size_t size)
{
    uint64_t padding = alignment > 16 ? alignment - 16 : 0;
    return size > UINT64_MAX - padding ? UINT64_MAX : heap_cost(size + padding);
}

// The smallest power of two at or above alignment, as memalign takes it.
size_t power_of_two_at_least(size_t alignment)
{
    size_t power = 1;
    while (power < alignment && power <= SIZE_MAX / 2)
        power *= 2;
    return power < alignment ? SIZE_MAX : power;
}

bool is_power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A block whose cost is taken: allocate() on the process's heap, then the
// block noted; release() gives it back when it cannot be noted. Null (the
// cost given back) when either fails.
template <typename Allocate, typename Release>
void *allocate_taken(uint64_t cost, Allocate allocate, Release release)
{
    void *block;
    {
        OwnAllocations own;
        block = allocate();
    }
    if (block == nullptr) {
        heap::give_back(cost);
        return nullptr;
    }
    if (!heap::record(block, cost)) {
        {
            OwnAllocations own;
            release(block);
        }
        heap::give_back(cost);
        errno = ENOMEM;
        return nullptr;
    }
    return block;
}

// A counted block, or null with errno ENOMEM when the cost does not fit.
template <typename Allocate, typename Release>
void *counted_block(uint64_t cost, Allocate allocate, Release release)
{
    if (!heap::take(cost)) {
        errno = ENOMEM;
        return nullptr;
    }
    return allocate_taken(cost, allocate, release);
}

// The throwing operator new: while the block does not fit, the new handler
// runs, and without one std::bad_alloc is thrown (also when the table
// cannot grow: refused as a heap that is full).
template <typename Allocate, typename Release>
void *new_block(uint64_t cost, Allocate allocate, Release release)
{
    for (;;) {
        if (heap::take(cost)) {
            void *block;
#if __cpp_exceptions
            try {
                block = allocate_taken(cost, allocate, release);
            } catch (...) {
                heap::give_back(cost);
                throw;
            }
#else
            block = allocate_taken(cost, allocate, release);
#endif
            if (block != nullptr)
                return block;
            OwnAllocations own;
            std::__throw_bad_alloc();
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            OwnAllocations own;  // the exception's own memory is not the program's
            std::__throw_bad_alloc();
        }
        handler();
    }
}

// The nothrow operator new: the new handler runs as for the throwing form;
// null without one, or when it throws std::bad_alloc.
template <typename Allocate, typename Release>
void *nothrow_new_block(uint64_t cost, Allocate allocate, Release release)
{
    for (;;) {
        if (heap::take(cost))
            return allocate_taken(cost, allocate, release);
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            errno = ENOMEM;  // as the C library's malloc says it
            return nullptr;
        }
#if __cpp_exceptions
        try {
            handler();
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return nullptr;
        }
#else
        handler();
#endif
    }
}

void restore(void *pointer, uint64_t cost)
{
    if (cost != 0 && !heap::record(pointer, cost))
        heap::give_back(cost);
}

// realloc on a thread that counts nothing: a counted block it moves is the
// program's no longer.
void *uncounted_realloc(void *pointer, size_t size)
{
    uint64_t old = heap::erase(pointer);
    void *moved;
    {
        OwnAllocations own;
        moved = __real_realloc(pointer, size);
    }
    if (moved == nullptr && size != 0)
        restore(pointer, old);
    else
        heap::give_back(old);
    return moved;
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size)
{
    if (!heap::counts_here())
        return __real_malloc(size);
    return counted_block(heap_cost(size), [size] { return __real_malloc(size); }, __real_free);
}

void *__wrap_calloc(size_t count, size_t size)
{
    if (!heap::counts_here())
        return __real_calloc(count, size);
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted_block(heap_cost((uint64_t)count * size), [count, size] { return __real_calloc(count, size); },
                         __real_free);
}

// A block that grows takes the new size while it still holds the old one
// (mallocng moves it), unless both are mappings of their own, which grow in
// place. On failure the old block stays, counted as it was.
void *__wrap_realloc(void *pointer, size_t size)
{
    if (pointer == nullptr)
        return __wrap_malloc(size);
    if (!heap::counts_here())
        return uncounted_realloc(pointer, size);
    uint64_t cost = heap_cost(size);
    uint64_t old = heap::erase(pointer);
    uint64_t taken = 0;
    if (cost > old) {
        bool in_place = heap::is_own_mapping(old) && heap::is_own_mapping(cost);
        taken = in_place ? cost - old : cost;
        if (!heap::take(taken)) {
            restore(pointer, old);
            errno = ENOMEM;
            return nullptr;
        }
    }
    void *moved;
    {
        OwnAllocations own;
        moved = __real_realloc(pointer, size);
    }
    if (moved == nullptr) {
        heap::give_back(taken);
        if (size == 0)
            heap::give_back(old);  // the C library freed it
        else
            restore(pointer, old);
        return nullptr;
    }
    heap::give_back(old + taken - cost);
    if (!heap::record(moved, cost))
        heap::give_back(cost);
    return moved;
}

void __wrap_free(void *pointer)
{
    heap::forget(pointer);
    __real_free(pointer);
}

int __wrap_posix_memalign(void **pointer, size_t alignment, size_t size)
{
    // An alignment it refuses is refused by the C library, as on the handheld.
    if (!heap::counts_here() || !is_power_of_two(alignment) || alignment % sizeof(void *) != 0)
        return __real_posix_memalign(pointer, alignment, size);
    int result = 0;
    void *block = counted_block(
        aligned_cost(alignment, size),
        [&] {
            void *out = nullptr;
            result = __real_posix_memalign(&out, alignment, size);
            return result == 0 ? out : nullptr;
        },
        __real_free);
    if (block == nullptr)
        return result != 0 ? result : ENOMEM;
    *pointer = block;
    return 0;
}

void *__wrap_aligned_alloc(size_t alignment, size_t size)
{
    if (!heap::counts_here() || !is_power_of_two(alignment))
        return __real_aligned_alloc(alignment, size);
    return counted_block(aligned_cost(alignment, size), [=] { return __real_aligned_alloc(alignment, size); },
                         __real_free);
}

void *__wrap_memalign(size_t alignment, size_t size)
{
    if (!heap::counts_here())
        return __real_memalign(alignment, size);
    return counted_block(aligned_cost(power_of_two_at_least(alignment), size),
                         [=] { return __real_memalign(alignment, size); }, __real_free);
}

}  // extern "C"

// ---- operator new and delete ------------------------------------------------

void *wrap_new(size_t size) __asm__("__wrap_" NEW(""));
void *wrap_new_array(size_t size) __asm__("__wrap_" NEW_ARRAY(""));
void *wrap_new_nothrow(size_t size, const std::nothrow_t &) noexcept __asm__("__wrap_" NEW(NOTHROW));
void *wrap_new_array_nothrow(size_t size, const std::nothrow_t &) noexcept __asm__("__wrap_" NEW_ARRAY(NOTHROW));
void *wrap_new_aligned(size_t size, std::align_val_t) __asm__("__wrap_" NEW(ALIGN));
void *wrap_new_array_aligned(size_t size, std::align_val_t) __asm__("__wrap_" NEW_ARRAY(ALIGN));
void *wrap_new_aligned_nothrow(size_t size, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__wrap_" NEW(ALIGN NOTHROW));
void *wrap_new_array_aligned_nothrow(size_t size, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__wrap_" NEW_ARRAY(ALIGN NOTHROW));
void wrap_delete(void *pointer) noexcept __asm__("__wrap__ZdlPv");
void wrap_delete_array(void *pointer) noexcept __asm__("__wrap__ZdaPv");
void wrap_delete_sized(void *pointer, size_t) noexcept __asm__("__wrap__ZdlPv" SIZE_CODE);
void wrap_delete_array_sized(void *pointer, size_t) noexcept __asm__("__wrap__ZdaPv" SIZE_CODE);
void wrap_delete_nothrow(void *pointer, const std::nothrow_t &) noexcept __asm__("__wrap__ZdlPv" NOTHROW);
void wrap_delete_array_nothrow(void *pointer, const std::nothrow_t &) noexcept __asm__("__wrap__ZdaPv" NOTHROW);
void wrap_delete_aligned(void *pointer, std::align_val_t) noexcept __asm__("__wrap__ZdlPv" ALIGN);
void wrap_delete_array_aligned(void *pointer, std::align_val_t) noexcept __asm__("__wrap__ZdaPv" ALIGN);
void wrap_delete_sized_aligned(void *pointer, size_t, std::align_val_t) noexcept
    __asm__("__wrap__ZdlPv" SIZE_CODE ALIGN);
void wrap_delete_array_sized_aligned(void *pointer, size_t, std::align_val_t) noexcept
    __asm__("__wrap__ZdaPv" SIZE_CODE ALIGN);
void wrap_delete_aligned_nothrow(void *pointer, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__wrap__ZdlPv" ALIGN NOTHROW);
void wrap_delete_array_aligned_nothrow(void *pointer, std::align_val_t, const std::nothrow_t &) noexcept
    __asm__("__wrap__ZdaPv" ALIGN NOTHROW);

void *wrap_new(size_t size)
{
    if (!heap::counts_here())
        return real_new(size);
    return new_block(heap_cost(size), [size] { return real_new(size); }, real_delete);
}

void *wrap_new_array(size_t size)
{
    if (!heap::counts_here())
        return real_new_array(size);
    return new_block(heap_cost(size), [size] { return real_new_array(size); }, real_delete_array);
}

void *wrap_new_nothrow(size_t size, const std::nothrow_t &tag) noexcept
{
    if (!heap::counts_here())
        return real_new_nothrow(size, tag);
    return nothrow_new_block(heap_cost(size), [&] { return real_new_nothrow(size, tag); }, real_delete);
}

void *wrap_new_array_nothrow(size_t size, const std::nothrow_t &tag) noexcept
{
    if (!heap::counts_here())
        return real_new_array_nothrow(size, tag);
    return nothrow_new_block(heap_cost(size), [&] { return real_new_array_nothrow(size, tag); },
                             real_delete_array);
}

void *wrap_new_aligned(size_t size, std::align_val_t alignment)
{
    if (!heap::counts_here())
        return real_new_aligned(size, alignment);
    return new_block(
        aligned_cost((size_t)alignment, size), [=] { return real_new_aligned(size, alignment); },
        [alignment](void *block) { real_delete_aligned(block, alignment); });
}

void *wrap_new_array_aligned(size_t size, std::align_val_t alignment)
{
    if (!heap::counts_here())
        return real_new_array_aligned(size, alignment);
    return new_block(
        aligned_cost((size_t)alignment, size), [=] { return real_new_array_aligned(size, alignment); },
        [alignment](void *block) { real_delete_array_aligned(block, alignment); });
}

void *wrap_new_aligned_nothrow(size_t size, std::align_val_t alignment, const std::nothrow_t &tag) noexcept
{
    if (!heap::counts_here())
        return real_new_aligned_nothrow(size, alignment, tag);
    return nothrow_new_block(
        aligned_cost((size_t)alignment, size), [&] { return real_new_aligned_nothrow(size, alignment, tag); },
        [alignment](void *block) { real_delete_aligned(block, alignment); });
}

void *wrap_new_array_aligned_nothrow(size_t size, std::align_val_t alignment, const std::nothrow_t &tag) noexcept
{
    if (!heap::counts_here())
        return real_new_array_aligned_nothrow(size, alignment, tag);
    return nothrow_new_block(
        aligned_cost((size_t)alignment, size), [&] { return real_new_array_aligned_nothrow(size, alignment, tag); },
        [alignment](void *block) { real_delete_array_aligned(block, alignment); });
}

// Every delete forgets the block and hands it to the plain or aligned
// delete of its kind (the sized forms' size is only a hint).
void wrap_delete(void *pointer) noexcept
{
    heap::forget(pointer);
    real_delete(pointer);
}

void wrap_delete_array(void *pointer) noexcept
{
    heap::forget(pointer);
    real_delete_array(pointer);
}

void wrap_delete_sized(void *pointer, size_t) noexcept { wrap_delete(pointer); }

void wrap_delete_array_sized(void *pointer, size_t) noexcept { wrap_delete_array(pointer); }

void wrap_delete_nothrow(void *pointer, const std::nothrow_t &) noexcept { wrap_delete(pointer); }

void wrap_delete_array_nothrow(void *pointer, const std::nothrow_t &) noexcept { wrap_delete_array(pointer); }

void wrap_delete_aligned(void *pointer, std::align_val_t alignment) noexcept
{
    heap::forget(pointer);
    real_delete_aligned(pointer, alignment);
}

void wrap_delete_array_aligned(void *pointer, std::align_val_t alignment) noexcept
{
    heap::forget(pointer);
    real_delete_array_aligned(pointer, alignment);
}

void wrap_delete_sized_aligned(void *pointer, size_t, std::align_val_t alignment) noexcept
{
    wrap_delete_aligned(pointer, alignment);
}

void wrap_delete_array_sized_aligned(void *pointer, size_t, std::align_val_t alignment) noexcept
{
    wrap_delete_array_aligned(pointer, alignment);
}

void wrap_delete_aligned_nothrow(void *pointer, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    wrap_delete_aligned(pointer, alignment);
}

void wrap_delete_array_aligned_nothrow(void *pointer, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    wrap_delete_array_aligned(pointer, alignment);
}
