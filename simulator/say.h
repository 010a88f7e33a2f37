// The simulator's own messages: standard error, each line starting with the
// tool's name ("korvalen-sim: " unless set otherwise), so they never mix
// with what the program prints.
#pragma once

namespace ksim {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The name the messages start with; a tool built on the front end's parts
// (korvalen-board) sets its own before it says anything.
void set_message_name(const char *name);

}  // namespace ksim
