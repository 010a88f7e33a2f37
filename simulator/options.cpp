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
        {"--shots", &options.shots},   {"--wav", &options.wav},       {"--record", &options.record},
        {"--power-on", &options.power_on}, {"--bus-log", &options.bus_log},
    };
    struct Flag {
        const char *name;
        bool *target;
    };
    const Flag flags[] = {
        {"--headless", &options.headless}, {"--fast", &options.fast},       {"--help", &options.help},
        {"-h", &options.help},             {"--version", &options.version},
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
        if (arg.empty() || arg[0] != '-') {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        bool *flag = nullptr;
        for (const Flag &option : flags)
            if (arg == option.name)
                flag = option.target;
        if (flag != nullptr) {
            if (has_value) {
                error = arg + " takes no value";
                return false;
            }
            *flag = true;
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
    if (options.help || options.version)
        return true;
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
          "                    [--record FILE.gif] [--power-on FILE] [--bus-log FILE]\n"
          "                    [--version] [--help]\n"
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
          "  --shots DIR    the frame shown after every flip, as DIR/0001.png, ...;\n"
          "                 the window's screenshots go there too\n"
          "  --fast         a virtual clock: waits take no wall time\n"
          "  --scale N      the window's integer scale, 1 to 16 (default: the largest\n"
          "                 from 1 to 4 that fits the screen)\n"
          "  --wav FILE     save the sound played, as a WAV file, at exit or exec\n"
          "  --record FILE.gif\n"
          "                 the frame shown after every flip, as an animated GIF; each\n"
          "                 frame stays up as long as the launcher showed it\n"
          "  --power-on FILE\n"
          "                 power the registers on with the values in FILE, one\n"
          "                 \"0xOFFSET WIDTH 0xVALUE\" a line, instead of the model's own\n"
          "  --bus-log FILE\n"
          "                 write every register store, every call on a device, the card\n"
          "                 or the process, and the registers' final values to FILE, one\n"
          "                 a line, as the board does for the handheld's program\n"
          "  --version      print the version\n"
          "  --help         print this text\n"
          "Output files and folders are checked before the launcher starts.\n"
          "\n"
          "Script lines:\n"
          "  press NAME[+NAME...]   one clean press and release, e.g. press l+r\n"
          "  wait SECONDS           all buttons released this long, e.g. wait 1.5\n"
          "  shot FILE              save the frame shown now as a PNG\n"
          "  # comment\n"
          "Buttons: up down left right l r a b x y select menu volup voldown\n"
          "\n"
          "Keyboard (window mode):\n",
          out);
    print_keymap(out);
    fputs("\n"
          "Exit status:\n"
          "  0    the window was closed; --help, --version\n"
          "  1    an output file or folder cannot be written, the card cannot be\n"
          "       prepared, or the launcher failed (it ends with 1 when the emulator\n"
          "       or the system menu cannot be started)\n"
          "  2    a bad command line or script\n"
          "  3    the script ran out while the launcher still runs (headless)\n"
          "  4    no window could be opened\n"
          "Once the emulator or the system menu has started, the status is its own:\n"
          "it replaces the simulator.\n",
          out);
}

}  // namespace ksim
