// The validation layer of the simulated device library: every public
// function of include/korvalen/wiz.h that a rule applies to, and pollux_set,
// is wrapped at link time (the linker's --wrap, usage.cmake lists them), so
// that a program on the simulated handheld learns at once, and by call site,
// when it breaks a rule that the headers state and the handheld would only
// punish with a crash, a garbled screen or a click in the sound. The wrapper
// names the call and the rule, then calls the real function with the same
// arguments: a report never changes a result (korvalen-sim --strict ends the
// run at the first instead, before the call).
//
// It lives here, beside the model, and not in device/: it is a tool of the
// desktop, built only into the simulated variant (libkorvalen-device-sim.a),
// while device/ stays the handheld's code, byte for byte the same in
// korvalen.gpe. The reports are kept by the model (platform/simulated/misuse.h).
//
// Only a program's own calls are checked: while a wrapped function runs, the
// device layer's calls of other wrapped functions (wiz_init's of
// wiz_screen_geometry, ...) pass straight through (a depth counter per thread).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

namespace wiz_internal::usage {

// One call of a wrapped function, for as long as it runs.
class Call {
public:
    Call(const char *function, void *return_address);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Whether this call is the program's own, not the device layer's.
    bool checked() const { return outermost_; }
    const char *function() const { return function_; }

    // A break of rule at this call: said once per call site, counted always.
    // text() is only called for the first, and nothing is taken from the
    // heap before.
    template <class Text>
    void report(const char *rule, const Text &text) const
    {
        report_text(rule, std::function<std::string()>(std::cref(text)));
    }

private:
    void report_text(const char *rule, const std::function<std::string()> &text) const;

    const char *function_;
    uintptr_t site_;  // the call's address in the executable
    bool outermost_;
};

// The call sites in the executable: where the process has it loaded, and the
// function a site lies in, from its symbol table ("" when it has none).
uintptr_t executable_offset(uintptr_t address);
std::string function_at(uintptr_t offset);

// ---- Start-up and shut-down --------------------------------------------------

enum class Stage { before_init, running, init_failed, ended };

struct Lifecycle {
    Stage stage = Stage::before_init;
    bool init_called = false;
    bool stream_runs = false;   // wiz_pcm_start succeeded, no wiz_pcm_stop since
};
// The program's, since it started or since sim::reset().
Lifecycle &lifecycle();

// Whether a call now breaks the rule that it needs a running device layer
// (before wiz_init, after a failed one or after wiz_deinit): the rule and
// what the call does wrong, after its text.
bool breaks_running(const char *&rule, const char *&why);

// Reports call (shown by text(), "wiz_flip()") when it breaks that rule.
// Nothing is built, and nothing taken from the heap, unless it does.
template <class Text>
void check_running(const Call &call, const Text &text)
{
    const char *rule, *why;
    if (breaks_running(rule, why))
        call.report(rule, [&] { return text() + why; });
}

// The layer's state back to program start (sim::reset() runs it).
void reset_lifecycle();
void reset_memory();
void reset_sound();
void reset_buttons();

// A wrapper's first lines for a call that needs wiz_init and nothing else:
// name, and its arguments' text (built only for a report). The return
// address must be taken in the wrapper itself, hence a macro.
#define RUNNING_ONLY(name, shown)                                                  \
    Call call(#name, __builtin_return_address(0));                                 \
    if (call.checked())                                                            \
        check_running(call, [&] { return std::string(#name "(") + shown + ")"; });

// ---- Call texts -------------------------------------------------------------

// A C string as C source writes it, cut after 40 characters; "NULL" for null.
std::string quoted(const char *text);
std::string pointer(const void *address);

}  // namespace wiz_internal::usage
