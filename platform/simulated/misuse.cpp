// The reports of the validation layer (platform/simulated/usage/): one per
// rule and call site, with a count of every time it happened. They are kept
// here, in the model, so that sim::reset() clears them with everything else
// and the front end can watch them without knowing the layer.
#include "platform/simulated/misuse.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/simulated/sim.h"

namespace sim {

namespace {

struct Misuses {
    std::vector<MisuseReport> reports;
    std::function<void(const MisuseReport &)> observer;
    bool summary_said = false;
    bool exit_hook = false;
};

// Never destroyed: a report may come while the process exits.
std::mutex &misuse_lock = *new std::mutex;
Misuses &misuses = *new Misuses;

void (*usage_reset)();
std::atomic<void (*)(const void *, size_t)> dsp_watch{nullptr};

void summary_at_exit() { print_misuse_summary(); }

}  // namespace

std::string describe(const MisuseReport &report)
{
    char where[64];
    snprintf(where, sizeof where, ", called at 0x%llx", (unsigned long long)report.caller);
    std::string line = report.text + where;
    if (!report.caller_name.empty())
        line += " in " + report.caller_name;
    return line;
}

void report_misuse(const char *function, const char *rule, uintptr_t caller,
                   const std::function<std::string()> &text, const std::function<std::string()> &caller_name)
{
    std::function<void(const MisuseReport &)> observer;
    MisuseReport first;
    {
        std::lock_guard<std::mutex> guard(misuse_lock);
        for (MisuseReport &report : misuses.reports)
            if (report.caller == caller && report.function == function && report.rule == rule) {
                report.count++;
                return;
            }
        first = MisuseReport{function, rule, text(), caller, caller_name(), 1};
        misuses.reports.push_back(first);
        observer = misuses.observer;
        if (!misuses.exit_hook) {
            misuses.exit_hook = true;
            atexit(summary_at_exit);
        }
    }
    // Said at once and flushed: the call that follows may crash.
    say_to_user("misuse: " + describe(first));
    if (observer)
        observer(first);
}

std::vector<MisuseReport> misuse_reports()
{
    std::lock_guard<std::mutex> guard(misuse_lock);
    return misuses.reports;
}

void set_misuse_observer(std::function<void(const MisuseReport &)> observer)
{
    std::lock_guard<std::mutex> guard(misuse_lock);
    misuses.observer = std::move(observer);
}

std::string misuse_summary()
{
    std::lock_guard<std::mutex> guard(misuse_lock);
    if (misuses.reports.empty())
        return "";
    uint64_t times = 0;
    for (const MisuseReport &report : misuses.reports)
        times += report.count;
    size_t count = misuses.reports.size();
    // Only a program on the front end has --strict.
    return std::to_string(count) + (count == 1 ? " misuse" : " misuses") + " reported (" + std::to_string(times) +
           (times == 1 ? " time" : " times") + ")" +
           (message_name_given ? "; korvalen-sim --strict stops at the first" : "");
}

void print_misuse_summary()
{
    std::string summary = misuse_summary();
    {
        std::lock_guard<std::mutex> guard(misuse_lock);
        if (summary.empty() || misuses.summary_said)
            return;
        misuses.summary_said = true;
    }
    say_to_user(summary);
}

void misuse_reset()
{
    {
        std::lock_guard<std::mutex> guard(misuse_lock);
        misuses.reports.clear();
        misuses.summary_said = false;
        misuses.observer = nullptr;
    }
    if (usage_reset != nullptr)
        usage_reset();
}

void set_usage_reset(void (*reset)()) { usage_reset = reset; }

void set_dsp_write_watch(void (*watch)(const void *buffer, size_t count)) { dsp_watch = watch; }

void dsp_write_seen(const void *buffer, size_t count)
{
    if (auto watch = dsp_watch.load())
        watch(buffer, count);
}

std::string usage_message_name()
{
    return message_name_given || program_invocation_short_name == nullptr ? message_name()
                                                                          : program_invocation_short_name;
}

void say_to_user(const std::string &text)
{
    // The call it is about may have set errno for its caller.
    int saved = errno;
    fprintf(stderr, "%s: %s\n", usage_message_name().c_str(), text.c_str());
    fflush(stderr);
    errno = saved;
}

}  // namespace sim
