// The simulator's command line, the same for every program it runs:
//   PROGRAM [--card DIR] [--system DIR] [--headless] [--script FILE]
//           [--shots DIR] [--fast] [--scale N] [--wav FILE]
//           [--record FILE.gif] [--power-on FILE] [--bus-log FILE]
//           [--strict] [--memory MIB] [--version] [--help] [-- ARGUMENT...]
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/simulated/sim.h"
#include "simulator/program.h"

namespace ksim {

struct Options {
    std::string card;    // empty: the program's default (program.h)
    std::string system;  // empty: the program's default
    std::string script;
    std::string shots;
    std::string wav;
    std::string record;  // an animated GIF of the shown frames
    std::string power_on;  // register values to power on with (the board's)
    std::string bus_log;   // every register store and device, card and process call
    bool headless = false;
    bool fast = false;
    bool strict = false;   // the first misuse of the device layer ends the run
    bool help = false;
    bool version = false;
    int scale = 0;       // 0: the largest that fits the screen
    int memory = sim::handheld_heap_mib;   // the program's heap, in MiB
    std::vector<std::string> arguments;  // after "--": the program's own
};

// False with a message in error when the command line cannot be used.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

// The largest heap --memory gives a program, in MiB: 4 GiB, more than any
// handheld of this kind had, and what a 32-bit program can address.
inline constexpr int max_memory_mib = 4096;

// The usage text with the keyboard map and the exit statuses, for the
// program named name with these defaults. demo_card_folder is where the
// demo card's copies go (card.h), for the program that has a demo card.
void print_usage(FILE *out, const std::string &name, const ProgramDefaults &defaults,
                 const std::string &demo_card_folder);

// The script lines and the keyboard map, as every usage text of the front
// end's tools gives them.
void print_scripts_and_keys(FILE *out);

}  // namespace ksim
