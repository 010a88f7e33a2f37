// korvalen-board's command line:
//   korvalen-board [OPTIONS] PROGRAM [-- ARGUMENT...]
// with korvalen-sim's options where they make sense for the real ARM bytes,
// and the board's own (--timeout, --gdb, --profile, --symbols, --strace).
// --memory holds the program's heap to the simulator's figure.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace board {

struct Options {
    std::string program;     // the handheld program (a static ARM executable)
    std::string card;        // its working folder; empty: where the board was started
    std::string system;      // folders laid over the machine's own (usr/ over /usr, ...)
    std::string script;
    std::string shots;
    std::string wav;
    std::string record;      // an animated GIF of the shown frames
    std::string power_on;
    std::string bus_log;
    std::string profile;
    std::string symbols;     // the program's symbols when PROGRAM is stripped
    std::string strace;      // qemu-arm's -strace log
    bool headless = false;
    bool help = false;
    bool version = false;
    int scale = 0;           // 0: the largest that fits the screen
    int timeout = 0;         // seconds; 0: none
    int gdb_port = 0;        // 0: no debugger
    int memory = 0;          // the program's heap in MiB; 0 until parsed: the handheld's figure
    std::vector<std::string> arguments;  // after "--": the program's own
};

// False with a message in error when the command line cannot be used.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

void print_usage(FILE *out);

// The exit statuses of the board's own (the others are the program's).
enum : int {
    status_output = 1,          // an output cannot be written, the card cannot be entered
    status_usage = 2,           // a bad command line, script, power-on file or program
    status_script_ran_out = 3,
    status_no_window = 4,
    status_display_gone = 5,    // the window's display went away
    status_no_sandbox = 6,
    status_stalled = 123,
    status_timeout = 124,
    status_refused = 125,
};

}  // namespace board
