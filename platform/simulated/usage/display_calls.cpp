// The display, palette and picture calls: each needs wiz_init before it, and
// show_picture a picture in the built-in layout.
#include <string.h>

#include "korvalen/wiz.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
// The linker's --wrap option sends calls of each function to its __wrap_ twin below and binds
// these __real_ names to the device layer's own definitions.
void __real_wiz_layer_flip(uint32_t layer, int rewind);
void __real_wiz_flip(void);
void __real_wiz_rewind(void);
int __real_wiz_screen_geometry(int width, int height);
void __real_wiz_wait_frame(void);
void __real_wiz_palette_commit(void);
void __real_wiz_palette_reset(void);
void __real_show_picture(const unsigned char *picture);
void __real_wiz_layer_setup(int bpp);
void __real_wiz_display_mode(int bpp);
void __real_wiz_cpu_mhz(unsigned int mhz);
void *__real_region_reserve(uint32_t address, uint32_t size);
}

using namespace wiz_internal::usage;

namespace {

// A uint32_t widens to long long without changing sign, so an address of 0x80000000 shows as
// 2147483648, not as a negative number.
std::string args(long long a) { return std::to_string(a); }
std::string args(long long a, long long b) { return std::to_string(a) + ", " + std::to_string(b); }

// What keeps a picture from the built-in layout, or "" when it is in it.
std::string layout_fault(const unsigned char *picture)
{
    // This test has to come first, since each later one reads through the pointer.
    if (picture == nullptr)
        return "it is a null pointer";
    if (picture[0] != 'B' || picture[1] != 'M')
        return "it does not start with \"BM\"";
    int32_t width, height;
    uint16_t bits;
    // Offset 18 is not a multiple of four, so the fields are copied out rather than read through a
    // cast pointer, which could be misaligned.
    memcpy(&width, picture + 18, sizeof width);
    memcpy(&height, picture + 22, sizeof height);
    memcpy(&bits, picture + 28, sizeof bits);
    // The height is compared with its sign: a BMP stored top row first has a negative height, so a
    // 320x-240 picture is turned down here although its size looks right.
    if (width != WIZ_SCREEN_WIDTH || height != WIZ_SCREEN_HEIGHT)
        return "it is " + std::to_string(width) + "x" + std::to_string(height) + ", not 320x240 rows bottom first";
    if (bits != 8)
        return "it has " + std::to_string(bits) + " bits a pixel, not 8";
    return "";
}

}  // namespace


extern "C" {

void __wrap_wiz_layer_flip(uint32_t layer, int rewind)
{
    // The macro is given the function and its arguments as text, and leaves a Call named call in
    // scope until the wrapper returns; show_picture below uses it.
    RUNNING_ONLY(wiz_layer_flip, args(layer, rewind));
    __real_wiz_layer_flip(layer, rewind);
}

void __wrap_wiz_flip(void)
{
    RUNNING_ONLY(wiz_flip, "");
    __real_wiz_flip();
}

void __wrap_wiz_rewind(void)
{
    RUNNING_ONLY(wiz_rewind, "");
    __real_wiz_rewind();
}

int __wrap_wiz_screen_geometry(int width, int height)
{
    RUNNING_ONLY(wiz_screen_geometry, args(width, height));
    return __real_wiz_screen_geometry(width, height);
}

void __wrap_wiz_wait_frame(void)
{
    RUNNING_ONLY(wiz_wait_frame, "");
    __real_wiz_wait_frame();
}

void __wrap_wiz_palette_commit(void)
{
    RUNNING_ONLY(wiz_palette_commit, "");
    __real_wiz_palette_commit();
}

void __wrap_wiz_palette_reset(void)
{
    RUNNING_ONLY(wiz_palette_reset, "");
    __real_wiz_palette_reset();
}

void __wrap_show_picture(const unsigned char *picture)
{
    RUNNING_ONLY(show_picture, pointer(picture));
    // The header is read only for a checked call; otherwise the pointer goes on without being
    // looked at.
    if (call.checked()) {
        std::string fault = layout_fault(picture);
        if (!fault.empty())
            call.report("picture not in the built-in layout", [&] {
                return "show_picture(" + pointer(picture) + ") of a picture not in the built-in layout (" + fault +
                       "): it would land outside the page";
            });
    }
    // A fault does not make the wrapper skip the call: once report returns, the picture is passed
    // on as it was given.
    __real_show_picture(picture);
}

void __wrap_wiz_layer_setup(int bpp)
{
    RUNNING_ONLY(wiz_layer_setup, args(bpp));
    __real_wiz_layer_setup(bpp);
}

void __wrap_wiz_display_mode(int bpp)
{
    RUNNING_ONLY(wiz_display_mode, args(bpp));
    __real_wiz_display_mode(bpp);
}

void __wrap_wiz_cpu_mhz(unsigned int mhz)
{
    RUNNING_ONLY(wiz_cpu_mhz, args(mhz));
    __real_wiz_cpu_mhz(mhz);
}

void *__wrap_region_reserve(uint32_t address, uint32_t size)
{
    RUNNING_ONLY(region_reserve, args(address, size));
    // The result is not entered among the live blocks that memory_calls.cpp keeps, so handing it
    // to region_free is reported as memory not from region_alloc.
    return __real_region_reserve(address, size);
}

}  // extern "C"
