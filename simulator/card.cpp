#include "simulator/card.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace ksim {

std::string fresh_card_copy(const std::string &from, std::string &error)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvalen-card-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        error = "cannot make a folder like " + pattern + ": " + strerror(errno);
        return "";
    }
    std::error_code code;
    // The copy keeps the stand-in emulator's permission to run.
    fs::copy(from, name.data(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    if (code) {
        error = "cannot copy " + from + " to " + name.data() + ": " + code.message();
        return "";
    }
    return name.data();
}

}  // namespace ksim
