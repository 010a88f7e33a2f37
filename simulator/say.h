// The simulator's own messages: standard error, each line starting with the
// tool's name ("korvalen-sim: " unless set otherwise), so they never mix
// with what the program prints.
#pragma once

#include <string>

namespace ksim {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A file name as a message shows it: a name of more than 200 bytes by its
// first 100 and its length, so that the reason after it stays readable.
std::string shown(const std::string &name);

// The name the messages start with; a tool built on the front end's parts
// (korvalen-board) sets its own before it says anything.
void set_message_name(const char *name);

}  // namespace ksim
