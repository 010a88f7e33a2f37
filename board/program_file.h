// What the board runs: a program built for the handheld, a static ARM
// executable (ELF32, little-endian, EABI), as the handheld's toolchain makes.
#pragma once

#include <string>

namespace board {

// False with the reason in error when path is not such a program.
bool check_program(const std::string &path, std::string &error);

}  // namespace board
