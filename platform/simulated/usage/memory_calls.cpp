// The allocator's calls: region_free and region_realloc take only what
// region_alloc, region_calloc or region_realloc returned and has not been
// released since (region_reserve's memory is not of that kind).

#include "korvalen/wiz.h"
#include "platform/simulated/usage/address_set.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
void *__real_region_alloc(uint32_t size);
void *__real_region_calloc(uint32_t count, uint32_t size);
void *__real_region_realloc(void *pointer, uint32_t size);
void __real_region_free(void *pointer);
}

using namespace wiz_internal::usage;

namespace {

// Up to 24,576 blocks live at once are followed; past that the layer stops
// judging (it would report memory it lost track of). Released ones are
// remembered as long as there is room, then forgotten.
struct Memory {
    AddressSet<32768> live;     // returned and not yet released
    AddressSet<8192> freed;     // released, and not returned again since
    bool lost_track = false;
};

Memory &memory()
{
    static Memory state;
    return state;
}

void returned(const void *pointer)
{
    if (pointer == nullptr)
        return;
    if (!memory().live.insert(pointer))
        memory().lost_track = true;
    memory().freed.erase(pointer);
}

// Only the allocator's own memory is remembered as released: a pointer it
// never returned stays one it never returned.
void released(const void *pointer)
{
    if (!memory().live.contains(pointer))
        return;
    memory().live.erase(pointer);
    if (!memory().freed.insert(pointer)) {
        memory().freed.clear();
        memory().freed.insert(pointer);
    }
}

// Reports pointer when it is not live memory of the allocator.
template <class Shown>
void check_owned(const Call &call, const void *pointer, const Shown &shown)
{
    if (pointer == nullptr || memory().live.contains(pointer) || memory().lost_track)
        return;
    if (memory().freed.contains(pointer))
        call.report("memory already released", [&] { return shown() + " releases memory that is already released"; });
    else
        call.report("memory not from region_alloc", [&] {
            return shown() + " of memory that region_alloc, region_calloc or region_realloc did not return";
        });
}

std::string number(uint32_t value) { return std::to_string(value); }

}  // namespace

namespace wiz_internal::usage {
void reset_memory()
{
    memory().live.clear();
    memory().freed.clear();
    memory().lost_track = false;
}
}  // namespace wiz_internal::usage

extern "C" {

void *__wrap_region_alloc(uint32_t size)
{
    Call call("region_alloc", __builtin_return_address(0));
    if (!call.checked())
        return __real_region_alloc(size);
    check_running(call, [&] { return "region_alloc(" + number(size) + ")"; });
    void *result = __real_region_alloc(size);
    returned(result);
    return result;
}

void *__wrap_region_calloc(uint32_t count, uint32_t size)
{
    Call call("region_calloc", __builtin_return_address(0));
    if (!call.checked())
        return __real_region_calloc(count, size);
    check_running(call, [&] { return "region_calloc(" + number(count) + ", " + number(size) + ")"; });
    void *result = __real_region_calloc(count, size);
    returned(result);
    return result;
}

void *__wrap_region_realloc(void *pointer, uint32_t size)
{
    Call call("region_realloc", __builtin_return_address(0));
    if (!call.checked())
        return __real_region_realloc(pointer, size);
    auto shown = [&] { return "region_realloc(" + wiz_internal::usage::pointer(pointer) + ", " + number(size) + ")"; };
    check_running(call, shown);
    check_owned(call, pointer, shown);
    void *result = __real_region_realloc(pointer, size);
    // Released when it moved or was resized to nothing; kept when the resize failed.
    if (pointer != nullptr && result != pointer && (result != nullptr || size == 0))
        released(pointer);
    returned(result);
    return result;
}

void __wrap_region_free(void *pointer)
{
    Call call("region_free", __builtin_return_address(0));
    if (call.checked()) {
        auto shown = [&] { return "region_free(" + wiz_internal::usage::pointer(pointer) + ")"; };
        check_running(call, shown);
        check_owned(call, pointer, shown);
        if (pointer != nullptr)
            released(pointer);
    }
    __real_region_free(pointer);
}

}  // extern "C"
