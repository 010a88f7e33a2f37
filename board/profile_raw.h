// The bus tap's raw profile (board/tap/profile.h describes its lines), read
// back for the profile writer.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace board {

struct RawBlock {
    uint32_t pc, insns, bytes;
    uint64_t count;
};

struct RawCall {
    uint32_t site, callee;
    uint64_t count, inclusive;
};

struct RawFrame {
    uint32_t number;
    std::vector<RawBlock> blocks;
    std::vector<RawCall> calls;
};

// False with the line and what is wrong with it in error.
bool read_raw_profile(const std::string &path, std::vector<RawFrame> &frames, std::string &error);

}  // namespace board
