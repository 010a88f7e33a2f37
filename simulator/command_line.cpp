/*
 * Reads argv once from left to right and writes each result straight through the pointers in the
 * caller's CommandLine. An argument is tried as the "--" terminator, then as the positional, then
 * as a flag, and last as an option with a value, whose text may come from the next argument. The
 * first unusable argument ends the loop with a message, and targets filled before it keep their
 * new values.
 */
#include "simulator/command_line.h"

#include <stdlib.h>

namespace ksim {
namespace {

// A whole number from low to high, or false.
bool parse_number(const std::string &text, int low, int high, int &out)
{
    char *end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol gives 0 for "" and leaves end on the terminator,
    // which would pass as a number. The *end test refuses "12x". out is untouched on failure.
    if (text.empty() || *end != '\0' || value < low || value > high)
        return false;
    out = (int)value;
    return true;
}

}  // namespace

bool parse_command_line(int argc, char **argv, const CommandLine &line, std::string &error)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            if (line.rest != nullptr)
                line.rest->assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg.empty() || arg[0] != '-') {
            // An empty target means that no positional was seen yet, so the caller must pass the
            // string in empty.
            if (line.positional == nullptr || !line.positional->empty()) {
                error = "unexpected argument \"" + arg + "\"" +
                        (line.positional != nullptr ? " (the program's own arguments follow --)" : "");
                return false;
            }
            *line.positional = arg;
            continue;
        }
        std::string value;
        bool has_value = false;
        size_t equals = arg.find('=');
        // Splits at the first '=', so "--name=a=b" has the value "a=b". With a single dash nothing
        // is split.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            has_value = true;
        }
        const FlagOption *flag = nullptr;
        for (const FlagOption &option : line.flags)
            if (arg == option.name)
                flag = &option;
        if (flag != nullptr) {
            if (has_value) {
                error = arg + " takes no value";
                return false;
            }
            *flag->target = true;
            continue;
        }
        const ValueOption *valued = nullptr;
        for (const ValueOption &option : line.values)
            if (arg == option.name)
                valued = &option;
        const NumberOption *number = nullptr;
        for (const NumberOption &option : line.numbers)
            if (arg == option.name)
                number = &option;
        if (valued == nullptr && number == nullptr) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // Takes the next argument as it stands, even one with a leading dash, so negative
            // numbers work; the increment keeps the loop from reading it again.
            value = argv[++i];
        }
        if (value.empty()) {
            error = arg + " needs a value";
            return false;
        }
        // A name in both tables counts as a number. Past this branch valued cannot be null, as one
        // of the two was found.
        if (number != nullptr) {
            if (!parse_number(value, number->low, number->high, *number->target)) {
                error = arg + " needs " + number->what;
                return false;
            }
            continue;
        }
        *valued->target = value;
    }
    return true;
}

}  // namespace ksim
