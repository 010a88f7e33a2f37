// The card folder the launcher's fuzz targets run their inputs in. It is
// made once, with the folders a card has, in a file system held in memory
// where the machine has one: the launcher syncs what it saves to storage,
// which on a disk costs milliseconds an input and would set the pace. It is
// the working directory only while an input runs, since the fuzzer's own
// paths are relative to where it was started; it goes when the process ends.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fuzz_card {

inline std::filesystem::path &folder()
{
    static std::filesystem::path card;
    return card;
}

inline void remove_folder() { std::filesystem::remove_all(folder()); }

// A folder for the card: /dev/shm where it can be written, else the
// temporary folder.
inline std::string parent_folder()
{
    if (access("/dev/shm", W_OK | X_OK) == 0 && std::filesystem::is_directory("/dev/shm"))
        return "/dev/shm";
    const char *tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Runs body on the input with the card as the working directory. On the
// first call the card is made, then first_use (if any) runs in it.
inline void run(const char *name, const uint8_t *data, size_t size, void (*body)(const uint8_t *, size_t),
                void (*first_use)() = nullptr)
{
    namespace fs = std::filesystem;
    // Where the fuzzer was started; it never moves from there itself.
    static const fs::path previous = fs::current_path();
    if (folder().empty()) {
        std::string pattern = parent_folder() + "/korvalen-" + name + "-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        folder() = pattern;
        for (const char *dir : {"isos", "exec", "conf", "save"})
            fs::create_directory(folder() / dir);
        atexit(remove_folder);
        fs::current_path(folder());
        if (first_use != nullptr)
            first_use();
    }
    fs::current_path(folder());
    body(data, size);
    fs::current_path(previous);
}

}  // namespace fuzz_card
