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
    output.err = testing::internal::GetCapturedStderr();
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
