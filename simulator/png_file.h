// Saving a composed frame as a PNG: 8-bit, with a palette when the frame
// has at most 256 colours, RGB otherwise.
#pragma once

#include <string>

#include "platform/simulated/display.h"

namespace ksim {

// False with a reason in error when the file cannot be written.
bool save_png(const std::string &path, const sim::Frame &frame, std::string &error);

}  // namespace ksim
