// For tests of a filter that holds for the rest of the process (a seccomp
// listener): each case runs in a child of its own, which checks what it
// sees and reports what went wrong, one line each.
#pragma once

#include <functional>
#include <string>

namespace board_test {

// What went wrong in a child, one line each; empty when nothing did.
using Report = std::string;

// Runs body in a child process and returns its report, with a line more
// when the child did not end normally.
Report in_child(const std::function<void(Report &)> &body);

}  // namespace board_test

// Notes a condition that does not hold, with its line, in the report named
// report.
#define CHECK(condition)                                                                      \
    do {                                                                                      \
        if (!(condition))                                                                     \
            report += std::string("line ") + std::to_string(__LINE__) + ": " #condition "\n"; \
    } while (0)
