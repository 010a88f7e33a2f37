// The board's profile writer: the bus tap's raw profile (board/tap/profile.h)
// turned into what profilers' viewers read. OUT is in callgrind's format
// (callgrind_annotate, KCachegrind): the whole run's ARM instructions per
// function and source line, with the calls between functions and their
// inclusive instructions. OUT.txt is a short summary: the run's and every
// frame's instructions and their time on the handheld at 533 MHz, and the
// top functions overall (self and inclusive) and of each frame (self).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "board/symbols.h"

namespace board {

// The handheld's processor clock, which the times assume at one
// instruction a cycle.
constexpr double handheld_hz = 533e6;

// Reads RAW (the tap's records), attributes every instruction through
// place_of, and writes OUT and OUT.txt. False with a message in error for a
// raw file that cannot be read or is not the tap's, or an output that
// cannot be written (nothing is left half-written under either name).
bool write_profile(const std::string &raw, const std::string &program,
                   std::function<Place(uint32_t)> place_of, const std::string &out, std::string &error);

}  // namespace board
