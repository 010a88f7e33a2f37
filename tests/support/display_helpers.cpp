/*
 * Gives tests the standard output of a piece of code and a filtered, printable view of the
 * simulated handheld's access log. The write filter runs on the result of the range filter, so
 * both keep the log's order.
 */
#include "tests/support/display_helpers.h"

#include <stdio.h>

#include <gtest/gtest.h>

std::string stdout_of(const std::function<void()> &body)
{
    // Text buffered before the capture would otherwise end up in it.
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<sim::Access> accesses_between(uint32_t first, uint32_t last)
{
    std::vector<sim::Access> found;
    for (const sim::Access &access : sim::access_log())
        if (access.offset >= first && access.offset <= last)
            found.push_back(access);
    return found;
}

std::vector<sim::Access> writes_between(uint32_t first, uint32_t last)
{
    std::vector<sim::Access> found;
    for (const sim::Access &access : accesses_between(first, last))
        if (access.write)
            found.push_back(access);
    return found;
}

std::string describe(const sim::Access &access)
{
    // A full int width and two eight-digit hex numbers need 30 characters and the terminator.
    char text[48];
    snprintf(text, sizeof text, "%c%d %x=%x", access.write ? 'w' : 'r', access.width, access.offset, access.value);
    return text;
}

std::string describe(const std::vector<sim::Access> &accesses)
{
    std::string text;
    for (const sim::Access &access : accesses)
        text += describe(access) + "\n";
    return text;
}
