#include "simulator/say.h"

#include <stdarg.h>
#include <stdio.h>

namespace ksim {
namespace {

const char *message_name = "korvalen-sim";

}  // namespace

void set_message_name(const char *name) { message_name = name; }

void say(const char *format, ...)
{
    // One write per message, so a message never interleaves with another thread's.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", message_name, line);
}

}  // namespace ksim
