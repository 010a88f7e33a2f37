// Saving a composed frame as an 8-bit RGB PNG.
#pragma once

#include <string>

#include "platform/simulated/display.h"

namespace ksim {

// False with a reason in error when the file cannot be written.
bool save_png(const std::string &path, const sim::Frame &frame, std::string &error);

}  // namespace ksim
