// The bundled demo card and stand-in system, and fresh copies of the card.
#pragma once

#include <string>

namespace ksim {

// Where the bundled card and system live (recorded at build time).
std::string bundled_card();
std::string bundled_system();

// Copies the card at from into a new folder under $TMPDIR (or /tmp) and
// returns its path, or an empty string with a reason in error.
std::string fresh_card_copy(const std::string &from, std::string &error);

}  // namespace ksim
