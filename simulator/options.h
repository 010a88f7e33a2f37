// The simulator's command line:
//   korvalen-sim [--card DIR] [--system DIR] [--headless] [--script FILE]
//                [--shots DIR] [--fast] [--scale N] [--wav FILE]
//                [--record FILE.gif] [--power-on FILE] [--bus-log FILE]
//                [--version] [--help]
#pragma once

#include <stdio.h>

#include <string>

namespace ksim {

struct Options {
    std::string card;    // empty: a fresh copy of the bundled demo card
    std::string system;  // empty: the bundled stand-in system
    std::string script;
    std::string shots;
    std::string wav;
    std::string record;  // an animated GIF of the shown frames
    std::string power_on;  // register values to power on with (the board's)
    std::string bus_log;   // every register store and device, card and process call
    bool headless = false;
    bool fast = false;
    bool help = false;
    bool version = false;
    int scale = 0;       // 0: the largest that fits the screen
};

// False with a message in error when the command line cannot be used.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

// The usage text with the keyboard map and the exit statuses.
void print_usage(FILE *out);

}  // namespace ksim
