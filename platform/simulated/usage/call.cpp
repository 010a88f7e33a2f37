// A wrapped call: the depth counter that tells the program's calls from the
// device layer's own, and the report of a break with its call site.
#include "platform/simulated/usage/usage.h"

#include <errno.h>
#include <stdio.h>

#include <new>

#include "platform/simulated/misuse.h"
#include "platform/simulated/sim.h"

namespace wiz_internal::usage {
namespace {

thread_local int depth;

void reset_layer()
{
    reset_lifecycle();
    reset_memory();
    reset_sound();
    reset_buttons();
}

// Registered as the program starts, before any of its calls.
struct RegisterReset {
    RegisterReset() { sim::set_usage_reset(reset_layer); }
} register_reset;

}  // namespace

// The return address points after the call instruction; one byte back lies
// inside it, which addr2line gives the call's own line for.
Call::Call(const char *function, void *return_address)
    : function_(function), site_(executable_offset((uintptr_t)return_address) - 1), outermost_(depth++ == 0)
{
}

Call::~Call() { depth--; }

void Call::report_text(const char *rule, const std::function<std::string()> &text) const
{
    // The report is the simulator's work: it takes nothing of the program's
    // heap (sim.h), which may well be full.
    sim::OwnAllocations own;
    uintptr_t site = site_;
    try {
        sim::report_misuse(function_, rule, site, text, [site] { return function_at(site); });
    } catch (const std::bad_alloc &) {
        // A program that has used the heap up still hears of the break,
        // in fewer words.
        fprintf(stderr, "%s: misuse: %s: %s (no memory left to say more), called at 0x%llx\n",
                sim::message_name_given ? sim::message_name().c_str() : program_invocation_short_name, function_, rule, (unsigned long long)site);
    }
}

std::string quoted(const char *text)
{
    if (text == nullptr)
        return "NULL";
    const size_t shown = 40;
    std::string out = "\"";
    size_t i = 0;
    for (; text[i] != '\0' && i < shown; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    out += '"';
    if (text[i] != '\0')
        out += "...";
    return out;
}

std::string pointer(const void *address)
{
    if (address == nullptr)
        return "NULL";
    char text[32];
    snprintf(text, sizeof text, "%p", address);
    return text;
}

}  // namespace wiz_internal::usage
