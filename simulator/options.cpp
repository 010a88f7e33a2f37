#include "simulator/options.h"

#include <stdlib.h>
#include <string.h>

#include "simulator/keymap.h"

namespace ksim {
namespace {

const int max_scale = 16;

bool parse_scale(const std::string &text, int &scale)
{
    char *end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > max_scale)
        return false;
    scale = (int)value;
    return true;
}

}  // namespace

bool parse_options(int argc, char **argv, Options &options, std::string &error)
{
    struct Valued {
        const char *name;
        std::string *target;
    };
    const Valued valued[] = {
        {"--card", &options.card},     {"--system", &options.system}, {"--script", &options.script},
        {"--shots", &options.shots},   {"--wav", &options.wav},
    };
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            has_value = true;
        }
        if (arg == "--headless" || arg == "--fast" || arg == "--help" || arg == "-h") {
            if (has_value) {
                error = arg + " takes no value";
                return false;
            }
            bool &flag = arg == "--headless" ? options.headless : arg == "--fast" ? options.fast : options.help;
            flag = true;
            continue;
        }
        std::string *target = nullptr;
        bool is_scale = arg == "--scale";
        for (const Valued &option : valued)
            if (arg == option.name)
                target = option.target;
        if (target == nullptr && !is_scale) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (value.empty()) {
            error = arg + " needs a value";
            return false;
        }
        if (is_scale) {
            if (!parse_scale(value, options.scale)) {
                error = "--scale needs a whole number from 1 to " + std::to_string(max_scale);
                return false;
            }
            continue;
        }
        *target = value;
    }
    if (options.headless && options.script.empty()) {
        error = "--headless needs --script";
        return false;
    }
    return true;
}

void print_usage(FILE *out)
{
    fputs("usage: korvalen-sim [--card DIR] [--system DIR] [--headless] [--script FILE]\n"
          "                    [--shots DIR] [--fast] [--scale N] [--wav FILE]\n"
          "\n"
          "Runs the korvalen launcher on a simulated handheld.\n"
          "\n"
          "  --card DIR     the SD card: the launcher's working directory, with isos/,\n"
          "                 exec/, conf/, save/ and the emulator \"korvalen\"\n"
          "                 (default: a fresh copy of the bundled demo card)\n"
          "  --system DIR   the handheld's own file system: absolute paths such as the\n"
          "                 system menu's /usr/gp2x are taken under DIR\n"
          "                 (default: the bundled stand-in, whose menu says it started)\n"
          "  --headless     no window; needs --script\n"
          "  --script FILE  buttons from a script instead of the keyboard (in a window,\n"
          "                 the keyboard takes over when the script runs out)\n"
          "  --shots DIR    the frame shown after every flip, as DIR/0001.png, ...\n"
          "  --fast         a virtual clock: waits take no wall time\n"
          "  --scale N      the window's integer scale (default 2)\n"
          "  --wav FILE     save the sound played, as a WAV file, at exit or exec\n"
          "\n"
          "Script lines:\n"
          "  press NAME[+NAME...]   one clean press and release, e.g. press l+r\n"
          "  shot FILE              save the frame shown now as a PNG\n"
          "  # comment\n"
          "Buttons: up down left right l r a b x y select menu volup voldown\n"
          "\n"
          "Keyboard (window mode):\n",
          out);
    print_keymap(out);
    fputs("\n"
          "Exit status: the emulator's or system menu's, which replace the simulator;\n"
          "2 for a bad command line or script; 3 when the script ran out while the\n"
          "launcher still runs (headless); 4 when no window could be opened.\n",
          out);
}

}  // namespace ksim
