// The simulator's messages: one line each, whole however long, and long
// file names shortened so the reason after them stays readable.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "simulator/say.h"

namespace {

// What say() wrote on standard error while body ran.
template <typename Body>
std::string said(Body body)
{
    char name[] = "/tmp/korvalen-say-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(name, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    unlink(name);
    return text;
}

TEST(Say, ALongMessageKeepsItsReason)
{
    const std::string name(5000, 'n');
    std::string text = said([&] { ksim::say("cannot write %s: %s", name.c_str(), "No space left on device"); });
    EXPECT_EQ(text, "korvalen-sim: cannot write " + name + ": No space left on device\n");
}

TEST(Say, LongNamesAreShownByTheirStartAndLength)
{
    EXPECT_EQ(ksim::shown("short.png"), "short.png");
    EXPECT_EQ(ksim::shown(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(ksim::shown(std::string(201, 'a')), std::string(100, 'a') + "... (a name of 201 bytes)");
    EXPECT_EQ(ksim::shown(std::string(1 << 20, 'b')), std::string(100, 'b') + "... (a name of 1048576 bytes)");
}

}  // namespace
