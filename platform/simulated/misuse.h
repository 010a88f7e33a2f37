// Between the simulated device library's validation layer
// (platform/simulated/usage/) and the model: the layer finds a break of a
// device-layer rule, the model keeps the reports (sim::misuse_reports), prints
// them and tells the front end. Also the little the layer needs to see of the
// model: its reset, the sound thread's writes to /dev/dsp and whether anything
// can press a button.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace sim {

// A break of rule by function, called from caller (an offset in the
// executable). The first at this (function, rule, caller) is kept, printed
// on standard error with text() and passed to the misuse observer; later
// ones are only counted. Any thread; no model lock held.
void report_misuse(const char *function, const char *rule, uintptr_t caller,
                   const std::function<std::string()> &text, const std::function<std::string()> &caller_name);

// Run by sim::reset(), after the model's own reset: the layer's state back to
// program start.
void set_usage_reset(void (*reset)());

// Called with every write to /dev/dsp, before the device takes it, on the
// writing thread (the sound thread), with no model lock held.
void set_dsp_write_watch(void (*watch)(const void *buffer, size_t count));
void dsp_write_seen(const void *buffer, size_t count);

// Whether anything has set the buttons since reset (set_buttons,
// set_button_source, set_input_levels).
bool buttons_driven();

// The program's name that messages start with (sim::set_message_name),
// and whether a front end has set it.
std::string &message_name();
extern bool message_name_given;

// The name the validation layer's messages start with: the one set, or else
// the program's own (a program of the device library alone is not
// korvalen-sim).
std::string usage_message_name();

// One line on standard error, "NAME: text", flushed.
void say_to_user(const std::string &text);

}  // namespace sim
