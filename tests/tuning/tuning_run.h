// Runs pollux_set or one of its appliers on the simulated handheld and keeps
// what it wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/simulated/sim.h"

struct Output {
    int result;
    std::string out;
    std::string err;
};

// Standard error without the validation layer's reports: the strings these
// tests give pollux_set break its rules on purpose, and what is checked
// here is pollux_set's own messages (tests/device/misuse_test.cpp checks
// the reports).
inline std::string without_misuse_reports(const std::string &text)
{
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (line.find(": misuse: ") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

template <typename Call>
Output capture(Call call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = call();
    fflush(stdout);
    fflush(stderr);
    Output output;
    output.result = result;
    output.out = testing::internal::GetCapturedStdout();
    output.err = without_misuse_reports(testing::internal::GetCapturedStderr());
    return output;
}

// The register writes in the access log, in order.
inline std::vector<sim::Access> writes()
{
    std::vector<sim::Access> found;
    for (const sim::Access &access : sim::access_log())
        if (access.write)
            found.push_back(access);
    return found;
}

// Reads of one register after its last write.
inline size_t reads_after_last_write(uint32_t offset)
{
    size_t reads = 0;
    for (const sim::Access &access : sim::access_log()) {
        if (access.offset != offset)
            continue;
        if (access.write)
            reads = 0;
        else
            reads++;
    }
    return reads;
}
