// Fresh copies of a demo card.
#pragma once

#include <string>

namespace ksim {

// Copies the card at from into a new folder under $TMPDIR (or /tmp) and
// returns its path, or an empty string with a reason in error.
std::string fresh_card_copy(const std::string &from, std::string &error);

}  // namespace ksim
