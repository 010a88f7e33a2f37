// Helpers for the display, start-up and timing tests: what the system prints,
// and views of the access log.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/simulated/sim.h"

// Runs body and returns what it wrote to standard output.
std::string stdout_of(const std::function<void()> &body);

// The accesses of the log whose offset lies in [first, last], in order.
std::vector<sim::Access> accesses_between(uint32_t first, uint32_t last);

// Writes only, likewise.
std::vector<sim::Access> writes_between(uint32_t first, uint32_t last);

// A compact form for failure messages: "w32 4058=443ad030".
std::string describe(const sim::Access &access);
std::string describe(const std::vector<sim::Access> &accesses);
