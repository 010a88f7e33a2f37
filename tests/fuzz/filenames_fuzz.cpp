// File names of arbitrary bytes through the catalogue scan, the drawing of
// both screens and the emulator's argument vector. The input is a list of
// names separated by '/' or NUL (the two bytes a name cannot hold); names go
// into isos/ and exec/ in turn. An input that starts with '#' makes its
// first name a crowd: CROWD long names built from it, more text than the
// catalogue's first mapping holds, so that the scan grows the catalogue. Beyond what the sanitizers catch, it checks
// that the names match as plain substring searches say, that the catalogue
// holds exactly the names that match and fit, in the right order, and that
// every derived path carries the name unchanged.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"
#include "platform/simulated/sim.h"
#include "tests/fuzz/fuzz_card.h"

namespace {

namespace fs = std::filesystem;

enum { MAX_NAMES = 40, CROWD = 400, CROWD_NAME_BYTES = 200 };

// The crowd's i-th name: the name behind filler, with a number after it.
// Neither the filler nor "~" is part of a suffix the matching looks for, so
// each matches as the name does.
std::string crowd_name(const std::string &name, int i)
{
    size_t filler = name.size() < CROWD_NAME_BYTES ? CROWD_NAME_BYTES - name.size() : 0;
    return std::string(filler, 'x') + name + "~" + std::to_string(i);
}

void require(bool condition)
{
    if (!condition)
        abort();
}

// The screens draw through the device layer, started once for the run.
// Only guest errors are checked, so the access log (which would grow with
// every input for the whole run) stays off.
void start_handheld()
{
    sim::reset();
    sim::set_access_logging(false);
    require(wiz_init(8, 22050, 16, 0) == 0);
}

// The matching rules as plain substring searches.
bool substring_rules(int directory, const std::string &name)
{
    auto has = [&name](const char *part) { return name.find(part) != std::string::npos; };
    if (directory == 0)
        return (has(".bin") || has(".img") || has(".mdf") || has(".iso")) && !has(".cfg");
    return has(".exe");
}

// Creates directory/name as an empty file; false if the system refuses the name.
bool create(const char *directory, const std::string &name)
{
    std::string path = std::string(directory) + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

}  // namespace

static void run(const uint8_t *data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_card::run("names", data, size, run, start_handheld);
    return 0;
}

static void run(const uint8_t *data, size_t size)
{
    const bool crowd = size > 0 && data[0] == '#';
    const size_t first = crowd ? 1 : 0;
    std::vector<std::string> names;
    std::string current;
    for (size_t i = first; i <= size && names.size() < MAX_NAMES; i++) {
        if (i == size || data[i] == '/' || data[i] == '\0') {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back((char)data[i]);
        }
    }

    std::set<std::string> wanted[2];   // isos, exec
    const char *directories[2] = {"isos", "exec"};
    const auto add = [&wanted, &directories](int d, const std::string &name) {
        require((game_name_matches(directories[d], name.c_str()) != 0) == substring_rules(d, name));
        if (name.empty() || name == "." || name == ".." || !create(directories[d], name))
            return;
        if (game_name_matches(directories[d], name.c_str()) && game_name_fits(name.c_str()))
            wanted[d].insert(d == 0 ? "isos/" + name : "exec/" + name);
    };
    for (size_t i = 0; i < names.size(); i++) {
        if (i == 0 && crowd)
            for (int c = 0; c < CROWD; c++)
                add(0, crowd_name(names[0], c));
        else
            add((int)(i % 2), names[i]);
    }

    catalogue_reset_for_tests();
    selection = 0;
    scan_games();

    std::set<std::string> listed[2];
    bool in_exec = false;
    for (int i = 0; i < game_count; i++) {
        const std::string entry = game_entry(i);
        require(entry.size() < GAME_PATH_BYTES);
        bool is_exec = entry.compare(0, 5, "exec/") == 0;
        require(is_exec || entry.compare(0, 5, "isos/") == 0);
        require(!in_exec || is_exec);   // every isos/ entry comes first
        in_exec = is_exec;
        listed[is_exec].insert(entry);

        const std::string name = entry.substr(5);
        const char *config = config_path(game_entry(i));
        require(config != nullptr && std::string(config) == "conf/" + name + ".cfg");
        char *const *argv = emulator_arguments(emulator_name, game_entry(i));
        require(argv != nullptr);
        int n = 0;
        while (argv[n] != nullptr)
            n++;
        require(n >= 4 && n <= 27);
        require(std::string(argv[n - 3]) == entry);
        require(std::string(argv[n - 1]) == "save/" + name + ".sav");
        require(strcmp(argv[n - 4], is_exec ? "-file" : "-iso") == 0);
    }
    require(listed[0] == wanted[0] && listed[1] == wanted[1]);

    // The list at both ends and past them, and the options screen's title.
    if (game_count > 0) {
        const int32_t selections[] = {0, game_count - 1, -1, game_count + LIST_ROWS, (int32_t)(size % game_count)};
        for (int32_t s : selections) {
            selection = s;
            list_screen_draw();
            require(selection >= 0 && selection < game_count);
            options_screen_draw(s & 7);
        }
    }

    for (int d = 0; d < 2; d++)
        for (const fs::directory_entry &e : fs::directory_iterator(directories[d]))
            fs::remove_all(e.path());
    require(sim::guest_errors().empty());
}
