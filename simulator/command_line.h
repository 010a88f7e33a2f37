// The option loop of the simulator's command line and of the tools built on
// its parts (korvalen-board): --name VALUE or --name=VALUE, flags, whole
// numbers within bounds, at most one positional argument, and everything
// after "--" for the program.
#pragma once

#include <string>
#include <vector>

namespace ksim {

struct FlagOption {
    const char *name;
    bool *target;
};

struct ValueOption {
    const char *name;
    std::string *target;
};

struct NumberOption {
    const char *name;
    int *target;
    int low, high;
    std::string what;        // "a whole number from 1 to 16": said when the value is not one
};

struct CommandLine {
    std::vector<FlagOption> flags;
    std::vector<ValueOption> values;
    std::vector<NumberOption> numbers;
    std::string *positional = nullptr;     // the one argument that is no option, or none allowed
    std::vector<std::string> *rest = nullptr;  // what follows "--"
};

// Fills the targets from argv; false with a message in error at the first
// argument that cannot be used.
bool parse_command_line(int argc, char **argv, const CommandLine &line, std::string &error);

}  // namespace ksim
