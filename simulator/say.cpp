#include "simulator/say.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>

namespace ksim {
namespace {

const char *message_name = "korvalen-sim";

}  // namespace

void set_message_name(const char *name) { message_name = name; }

void say(const char *format, ...)
{
    // The whole message, however long (a reason at its end is never cut
    // off), in one write, so it never interleaves with another thread's.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line = std::string(message_name) + ": ";
    size_t start = line.size();
    if (length > 0) {
        line.resize(start + (size_t)length + 1);
        vsnprintf(&line[start], (size_t)length + 1, format, again);
        line.resize(start + (size_t)length);
    }
    va_end(again);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
}

std::string shown(const std::string &name)
{
    const size_t longest = 200, kept = 100;
    if (name.size() <= longest)
        return name;
    return name.substr(0, kept) + "... (a name of " + std::to_string(name.size()) + " bytes)";
}

}  // namespace ksim
