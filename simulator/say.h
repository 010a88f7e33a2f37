// The simulator's own messages: standard error, each line starting with
// "korvalen-sim: ", so they never mix with what the launcher prints.
#pragma once

namespace ksim {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ksim
