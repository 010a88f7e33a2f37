// The text calls: the cells they draw (the glyphs that set a pixel, and
// wiz_text's shadow one pixel down and right) must all lie on the 320x240
// page, as device/text.cpp draws them: nothing is clipped there, a row that
// runs off the right edge goes on at the left of the next.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "korvalen/wiz.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
void __real_wiz_glyphs(uint8_t *page, int x, int y, const char *text, int colour);
void __real_wiz_text(int x, int y, const char *text);
void __real_wiz_text_fmt(int x, int y, const char *format, ...);
void __real_wiz_console_print(const char *format, ...);
}

using namespace wiz_internal::usage;

namespace {

enum { GLYPH = 8, LABEL_CHARS = 32, LABEL_FORMAT_BYTES = 128, CONSOLE_FORMAT_BYTES = 4096 };

bool draws(unsigned char code)
{
    if (code >= 128)
        return false;
    for (int row = 0; row < GLYPH; row++)
        if (wiz_font[code * GLYPH + row] != 0)
            return true;
    return false;
}

// Why text's cells from (x, y) leave the page, or "": the first edge they cross.
std::string outside_page(long long x, long long y, const char *text, size_t length, int shadow)
{
    long long left = 0, right = -1;
    for (size_t i = 0; i < length && text[i] != '\0'; i++) {
        if (!draws((unsigned char)text[i]))
            continue;
        long long cell = x + (long long)i * GLYPH;
        if (right < left) {
            left = cell;
        }
        right = cell + GLYPH - 1 + shadow;
    }
    if (right < left)
        return "";  // nothing drawn
    long long top = y, bottom = y + GLYPH - 1 + shadow;
    if (left < 0)
        return "cells start at x " + std::to_string(left) + ", left of the page";
    if (right >= WIZ_SCREEN_WIDTH)
        return "cells reach x " + std::to_string(right) + ", the page is 320 wide";
    if (top < 0)
        return "cells start at y " + std::to_string(top) + ", above the page";
    if (bottom >= WIZ_SCREEN_HEIGHT)
        return "cells reach y " + std::to_string(bottom) + ", the page is 240 high";
    return "";
}

template <class Shown>
void check_on_page(const Call &call, const Shown &shown, int x, int y, const char *text, size_t length, int shadow)
{
    std::string why = outside_page(x, y, text, length, shadow);
    if (!why.empty())
        call.report("draws outside the page", [&] { return shown() + " draws outside the page (" + why + ")"; });
}

// wiz_text's label: the first 32 characters, shadowed unless it starts with '-'.
template <class Shown>
void check_label(const Call &call, const Shown &shown, int x, int y, const char *label)
{
    int shadow = label[0] != '-' ? 1 : 0;
    check_on_page(call, shown, x, y, label, LABEL_CHARS, shadow);
}

std::string xy(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

}  // namespace

extern "C" {

void __wrap_wiz_glyphs(uint8_t *page, int x, int y, const char *text, int colour)
{
    Call call("wiz_glyphs", __builtin_return_address(0));
    if (call.checked() && text != nullptr)
        check_on_page(
            call,
            [&] {
                return "wiz_glyphs(" + pointer(page) + ", " + xy(x, y) + ", " + quoted(text) + ", " +
                       std::to_string(colour) + ")";
            },
            x, y, text, strlen(text), 0);
    __real_wiz_glyphs(page, x, y, text, colour);
}

void __wrap_wiz_text(int x, int y, const char *text)
{
    Call call("wiz_text", __builtin_return_address(0));
    if (call.checked()) {
        auto shown = [&] { return "wiz_text(" + xy(x, y) + ", " + quoted(text) + ")"; };
        check_running(call, shown);
        if (text != nullptr)
            check_label(call, shown, x, y, text);
    }
    __real_wiz_text(x, y, text);
}

// The real one formats again, into the same 128 bytes: handing it the text
// already formatted, as "%s", gives it the same characters to draw.
void __wrap_wiz_text_fmt(int x, int y, const char *format, ...)
{
    Call call("wiz_text_fmt", __builtin_return_address(0));
    char text[LABEL_FORMAT_BYTES];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    if (call.checked()) {
        auto shown = [&] { return "wiz_text_fmt(" + xy(x, y) + ", " + quoted(format) + ", ...)"; };
        check_running(call, shown);
        check_label(call, shown, x, y, text);
    }
    __real_wiz_text_fmt(x, y, "%s", text);
}

void __wrap_wiz_console_print(const char *format, ...)
{
    Call call("wiz_console_print", __builtin_return_address(0));
    if (call.checked())
        check_running(call, [&] { return "wiz_console_print(" + quoted(format) + ", ...)"; });
    char text[CONSOLE_FORMAT_BYTES];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    __real_wiz_console_print("%s", text);
}

}  // extern "C"
