// Saving a composed frame as a PNG: 8-bit, with a palette when the frame
// has at most 256 colours, RGB otherwise; and an 8-bit page as it is.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "platform/simulated/display.h"

namespace ksim {

// False with a reason in error when the file cannot be written.
bool save_png(const std::string &path, const sim::Frame &frame, std::string &error);

// An 8-bit picture with its own palette (0x00RRGGBB), kept as it is: the
// PNG's indices are the picture's.
bool save_indexed_png(const std::string &path, int width, int height, const std::vector<uint8_t> &indices,
                      const std::array<uint32_t, 256> &palette, std::string &error);

}  // namespace ksim
