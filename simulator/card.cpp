/*
 * Picks a folder for demo card copies and hands the run one that no other run is using. The cache
 * folder comes from the environment, with the password database as the fallback for the home
 * folder. take_card_copy then tries the numbered copies in order, locking each one's lock file
 * without waiting, and empties and refills the first it gets. The lock must come before the reset,
 * since the reset deletes the whole card folder.
 */
#include "simulator/card.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace ksim {
namespace {

bool is_absolute(const char *path) { return path != nullptr && path[0] == '/'; }

// Number 1 gives "card", 2 gives "card-2".
std::string copy_name(int number) { return number == 1 ? "card" : "card-" + std::to_string(number); }

enum class Lock { taken, busy, failed };

// The lock stays with the process: its descriptor is kept across an exec,
// so that the program started on the card holds it too.
Lock take_lock(const std::string &path, int &fd, std::string &error)
{
    // Opened without O_CLOEXEC, which would close the descriptor, and so drop the lock, at an
    // exec.
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + strerror(errno);
        return Lock::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;
    // Saved first, because close may change errno.
    int why = errno;
    close(fd);
    fd = -1;
    // Only this code means that another run holds the lock; any other ends the search with an
    // error.
    if (why == EWOULDBLOCK)
        return Lock::busy;
    error = "cannot lock " + path + ": " + strerror(why);
    return Lock::failed;
}

bool reset(const std::string &from, const std::string &card, std::string &error)
{
    std::error_code code;
    fs::remove_all(card, code);
    if (code) {
        error = "cannot empty " + card + ": " + code.message();
        return false;
    }
    fs::create_directory(card, code);
    // The copy keeps the stand-in emulator's permission to run.
    if (!code)
        fs::copy(from, card, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    if (code) {
        error = "cannot copy " + from + " to " + card + ": " + code.message();
        return false;
    }
    return true;
}

}  // namespace

std::string card_cache_folder(const char *xdg_cache_home, const char *home)
{
    // A relative $XDG_CACHE_HOME is to be ignored, as if it were not set.
    if (is_absolute(xdg_cache_home))
        return fs::path(xdg_cache_home).lexically_normal() / "korvalen-sim";
    if (is_absolute(home))
        return fs::path(home).lexically_normal() / ".cache" / "korvalen-sim";
    return "";
}

std::string card_cache_folder()
{
    const char *home = getenv("HOME");
    if (!is_absolute(home)) {
        const passwd *entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    return card_cache_folder(getenv("XDG_CACHE_HOME"), home);
}

bool take_card_copy(const std::string &from, const std::string &folder, CardCopy &copy, std::string &error)
{
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        error = "cannot make the folder " + folder + ": " + code.message();
        return false;
    }
    copy = {};
    for (int number = 1; number <= max_card_copies; number++) {
        std::string card = folder + "/" + copy_name(number);
        // The lock file lies beside the card folder, not in it, so that emptying the card leaves
        // it in place.
        switch (take_lock(card + ".lock", copy.lock, error)) {
        case Lock::failed:
            return false;
        case Lock::busy:
            copy.busy.push_back(card);
            // Goes on with the for loop: the next number is tried.
            continue;
        case Lock::taken:
            copy.path = card;
            return reset(from, card, error);
        }
    }
    // Reached only when all the copies were busy, "card" to "card-8" with a maximum of 8.
    error = "every copy of the demo card in " + folder + " (card to " + copy_name(max_card_copies) +
            ") is in use by another run; end one of them, or give a card with --card DIR";
    return false;
}

}  // namespace ksim
