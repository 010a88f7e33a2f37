// The copy of a demo card that a run uses when the command line names no
// card: one folder under the user's cache folder, reset to the demo card at
// every run, so that runs leave nothing behind. A run holds its copy (a lock
// on the lock file beside it) until the process ends, and through an exec
// until the program it started ends, so that no other run resets a card in
// use; a run that finds the copy held takes the next one: card-2, card-3, ...
#pragma once

#include <string>
#include <vector>

namespace ksim {

// The most copies that runs at the same time can have.
inline constexpr int max_card_copies = 8;

// $XDG_CACHE_HOME/korvalen-sim where that is an absolute path, else
// HOME/.cache/korvalen-sim; empty when HOME is not absolute either.
std::string card_cache_folder(const char *xdg_cache_home, const char *home);

// card_cache_folder of this process's environment (HOME falls back on the
// password database's home folder).
std::string card_cache_folder();

struct CardCopy {
    std::string path;               // the card, reset and held
    std::vector<std::string> busy;  // the copies before it that other runs hold
    // The descriptor that holds it: open until the process ends, and kept
    // across an exec.
    int lock = -1;
};

// Takes the first copy in folder that no other run holds (making folder as
// needed) and resets it to a copy of from. False with a reason in error.
bool take_card_copy(const std::string &from, const std::string &folder, CardCopy &copy, std::string &error);

}  // namespace ksim
