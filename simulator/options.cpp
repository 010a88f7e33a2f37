/*
 * Turns the command line into an Options and prints the help text that describes it. parse_options
 * builds tables of pointers into the caller's Options, lets parse_command_line work through them,
 * then checks the one rule that joins two options. print_usage fills the help with the
 * ProgramDefaults it is given and sends the descriptions through print_option to print_wrapped,
 * which breaks the lines. Both halves use max_scale and max_memory_mib, but the option names are
 * written out in each, so an option added to the tables needs its own entry in the usage text.
 */
#include "simulator/options.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "simulator/command_line.h"
#include "simulator/keymap.h"

namespace ksim {
namespace {

const int max_scale = 16;

}  // namespace

// When the check on --headless fails, options already holds the parsed values, so a caller that
// gets false must not go on with them.
bool parse_options(int argc, char **argv, Options &options, std::string &error)
{
    CommandLine line;
    line.values = {
        {"--card", &options.card},     {"--system", &options.system}, {"--script", &options.script},
        {"--shots", &options.shots},   {"--wav", &options.wav},       {"--record", &options.record},
        {"--power-on", &options.power_on}, {"--bus-log", &options.bus_log},
    };
    // --help and -h point at the same bool, so the rest of the code has one field to test.
    line.flags = {
        {"--headless", &options.headless}, {"--fast", &options.fast},       {"--help", &options.help},
        {"-h", &options.help},             {"--version", &options.version}, {"--strict", &options.strict},
    };
    // The ranges start at 1, so the 0 in Options::scale that stands for an automatic size comes
    // from leaving the option out, not from typing it.
    line.numbers = {
        {"--scale", &options.scale, 1, max_scale, "a whole number from 1 to " + std::to_string(max_scale)},
        {"--memory", &options.memory, 1, max_memory_mib, "a whole number from 1 to " + std::to_string(max_memory_mib)},
    };
    line.rest = &options.arguments;
    if (!parse_command_line(argc, argv, line, error))
        return false;
    // Leaves before the check below, so that "--headless --help" gives the help instead of asking
    // for a script.
    if (options.help || options.version)
        return true;
    // The headless front end reports no buttons of its own, so without a script nothing could ever
    // be pressed.
    if (options.headless && options.script.empty()) {
        error = "--headless needs --script";
        return false;
    }
    return true;
}

namespace {

const size_t text_width = 79;
const size_t description_column = 17;

// Text wrapped at text_width, every line after the first indented to
// column; line is what the first line starts with (padded to column).
void print_wrapped(FILE *out, std::string line, size_t column, const std::string &text)
{
    // Pads a short start to column. A longer start is kept whole, since resize would otherwise cut
    // it.
    line.resize(std::max(line.size(), column), ' ');
    // The line's size before it has any word. A line longer than this already holds one, which
    // decides both the break and the space between words.
    size_t empty = line.size();
    size_t at = 0;
    while (at < text.size()) {
        // After the last space find gives npos; min turns that into the end of the text, at
        // becomes size + 1 and the loop ends.
        size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: at 70 characters a word of 8 makes 79 and stays, one
        // of 9 makes 80 and moves down. A word wider than the line is not split but runs past the
        // width.
        if (line.size() > empty && line.size() + 1 + word.size() > text_width) {
            fprintf(out, "%s\n", line.c_str());
            line.assign(column, ' ');
            empty = column;
        }
        if (line.size() > empty)
            line += ' ';
        line += word;
        at = end + 1;
    }
    fprintf(out, "%s\n", line.c_str());
}

// One option, its description in a column of its own; a long option name
// stands on a line of its own.
void print_option(FILE *out, const std::string &option, const std::string &text)
{
    std::string line = "  " + option;
    // The 1 keeps a space before the description: "--bus-log FILE" needs 2 + 14 + 1 = 17 and
    // shares its line, "--power-on FILE" needs 18 and gets its own.
    if (line.size() + 1 > description_column) {
        fprintf(out, "%s\n", line.c_str());
        // print_wrapped pads the emptied line, so the description still starts in its column.
        line.clear();
    }
    print_wrapped(out, line, description_column, text);
}

std::string card_default(const ProgramDefaults &defaults, const std::string &folder)
{
    if (defaults.demo_card.empty())
        return "(default: the folder the program is started in)";
    // Without a known folder the text names the places by rule instead of by path.
    std::string where = folder.empty() ? "$XDG_CACHE_HOME/korvalen-sim or ~/.cache/korvalen-sim" : folder;
    return "(default: the demo card, copied afresh at every run into " + where +
           "/card; while another run uses that copy, into card-2, card-3, ...)";
}

}  // namespace

void print_scripts_and_keys(FILE *out)
{
    fputs("\n"
          "Script lines:\n"
          "  press NAME[+NAME...]   one clean press and release, e.g. press l+r\n"
          "  wait SECONDS           all buttons released this long, e.g. wait 1.5\n"
          "  shot FILE              save the frame shown now as a PNG\n"
          "  # comment\n"
          "Buttons: up down left right l r a b x y select menu volup voldown\n"
          "\n"
          "Keyboard (window mode):\n",
          out);
    // Has to follow the text above directly, whose last line is the heading for this table.
    print_keymap(out);
}

void print_usage(FILE *out, const std::string &name, const ProgramDefaults &defaults,
                 const std::string &demo_card_folder)
{
    std::string lead = "usage: " + name + " ";
    // As wide as lead, so the option lines align: for "korvalen-sim" that is 7 + 12 + 1 = 20
    // spaces.
    std::string indent(lead.size(), ' ');
    // lead fills the first line and indent the four below it; another usage line needs another
    // indent argument.
    fprintf(out,
            "%s[--card DIR] [--system DIR] [--headless] [--script FILE]\n"
            "%s[--shots DIR] [--fast] [--scale N] [--wav FILE]\n"
            "%s[--record FILE.gif] [--power-on FILE] [--bus-log FILE]\n"
            "%s[--strict] [--memory MIB] [--version] [--help]\n"
            "%s[-- ARGUMENT...]\n"
            "\n"
            "Runs %s on a simulated handheld.\n"
            "\n",
            lead.c_str(), indent.c_str(), indent.c_str(), indent.c_str(), indent.c_str(), (defaults.what.empty() ? name : defaults.what).c_str());
    // Carries its own comma, so the sentence stays whole when the program says nothing about its
    // card.
    std::string holds = defaults.card_holds.empty() ? "" : ", " + defaults.card_holds;
    print_option(out, "--card DIR",
                 "the SD card: the program's working directory" + holds + " " +
                     card_default(defaults, demo_card_folder));
    print_option(out, "--system DIR",
                 "the handheld's own file system: absolute paths such as the system menu's /usr/gp2x are "
                 "taken under DIR (default: " +
                     (defaults.system.empty() ? std::string("none; absolute paths are the desktop's own")
                                              : defaults.system_note) +
                     ")");
    print_option(out, "--headless", "no window; needs --script");
    print_option(out, "--script FILE",
                 "buttons from a script instead of the keyboard (in a window, the keyboard takes over when "
                 "the script runs out)");
    print_option(out, "--shots DIR",
                 "the frame shown after every flip, as DIR/0001.png, ...; the window's screenshots go there "
                 "too");
    print_option(out, "--fast", "a virtual clock: waits take no wall time");
    print_option(out, "--scale N",
                 "the window's integer scale, 1 to " + std::to_string(max_scale) +
                     " (default: the largest from 1 to 4 that fits the screen)");
    print_option(out, "--wav FILE", "save the sound played, as a WAV file, at exit or exec");
    print_option(out, "--record FILE.gif",
                 "the frame shown after every flip, as an animated GIF; each frame stays up as long as the "
                 "program showed it");
    print_option(out, "--power-on FILE",
                 "power the registers on with the values in FILE, one \"0xOFFSET WIDTH 0xVALUE\" a line, "
                 "instead of the model's own");
    print_option(out, "--bus-log FILE",
                 "write every register store, every call on a device, the card or the process, and the "
                 "registers' final values to FILE, one a line, as the board does for the handheld's program");
    print_option(out, "--strict",
                 "end the run at the first misuse of the device layer (a call before wiz_init, text off the "
                 "page, ...; each is reported on standard error either way), after saving what the run records");
    // The limit and the default follow their constants, but the 64, 22 and 10 are fixed text and
    // must be changed by hand with them.
    print_option(out, "--memory MIB",
                 "the heap the program gets, 1 to " + std::to_string(max_memory_mib) + " MiB (default: " +
                     std::to_string(sim::handheld_heap_mib) +
                     ", the handheld's: of its 64 MiB the reserved region takes 22, and the kernel, its "
                     "buffers and the system's processes about 10); past it the program's allocations fail "
                     "as there");
    print_option(out, "--version", "print the simulator's version");
    print_option(out, "--help", "print this text");
    print_option(out, "-- ARGUMENT...", "the program's own arguments, after its name in its argv");
    fputs("Output files and folders are checked before the program starts.\n", out);
    print_scripts_and_keys(out);
    // These codes are literals too: a changed exit status has to be changed here as well.
    fputs("\n"
          "Exit status:\n"
          "  0    the window was closed; --help, --version\n"
          "  1    an output file or folder cannot be written (before the run, or in\n"
          "       full at its end), or the card cannot be prepared\n"
          "  2    a bad command line, script or power-on file\n"
          "  3    the script ran out while the program still runs (headless)\n"
          "  4    no window could be opened\n"
          "  5    the window's display went away while the program ran\n"
          "  7    --strict: the program broke a rule of the device layer\n"
          "  130  stopped by SIGINT, 143 by SIGTERM (what the run records is saved)\n",
          out);
    std::string note = "Otherwise the status is the program's: what its main returns or it exits with.";
    if (!defaults.status_note.empty())
        note += " " + defaults.status_note;
    // With an empty start and column 0 the paragraph uses the full width from the left margin.
    print_wrapped(out, "", 0,
                  note + " Once the program has started another by exec, the status is its own: it replaces "
                         "the simulator.");
}

}  // namespace ksim
