/*
 * Turns the board's command line into an Options value and prints the help text that describes it.
 * parse_options builds tables that tie option names to fields of the caller's Options, hands them
 * to the simulator's shared parser, then fills in the heap default and checks what a run needs.
 * Nothing is opened or started here: the result is only strings, numbers and flags for the caller
 * to act on. print_usage is independent of any parsed values, but its wording repeats the option
 * names, some of the limits and the exit statuses, so a change to either side has to be made in
 * both.
 */
#include "board/options.h"

#include "platform/simulated/sim.h"
#include "simulator/command_line.h"
#include "simulator/options.h"

namespace board {

// Success has two meanings for the caller. With help or version set, program may still be empty
// and the other requirements are unchecked, so those two flags have to be looked at before
// anything is run.
bool parse_options(int argc, char **argv, Options &options, std::string &error)
{
    // The tables hold the addresses of fields in options, not copies, so options must stay in
    // place during the parse. The table object itself is local and is gone on return.
    ksim::CommandLine line;
    line.values = {
        {"--card", &options.card},         {"--system", &options.system},   {"--script", &options.script},
        {"--shots", &options.shots},       {"--wav", &options.wav},         {"--record", &options.record},
        {"--power-on", &options.power_on}, {"--bus-log", &options.bus_log}, {"--profile", &options.profile},
        {"--symbols", &options.symbols},   {"--strace", &options.strace},
    };
    // Each entry gives the field, its lowest and highest value, and the wording for what is
    // accepted. All ranges start at 1, which keeps the initial 0 free to mean "not given": no
    // timeout, no debugger, or a scale chosen to fit the screen. A new numeric option with 0 as a
    // valid value would lose that distinction.
    line.numbers = {
        {"--scale", &options.scale, 1, 16, "a whole number from 1 to 16"},
        {"--timeout", &options.timeout, 1, 86400, "a whole number of seconds from 1 to 86400"},
        {"--gdb", &options.gdb_port, 1, 65535, "a TCP port from 1 to 65535"},
        {"--memory", &options.memory, 1, 4096, "a whole number from 1 to 4096"},
    };
    // Both spellings of help point at the same flag, so later code has one field to test.
    line.flags = {
        {"--headless", &options.headless}, {"--help", &options.help}, {"-h", &options.help},
        {"--version", &options.version},
    };
    // For "game -- -x 5", program is "game" and arguments holds "-x" and "5".
    line.positional = &options.program;
    line.rest = &options.arguments;
    if (!parse_command_line(argc, argv, line, error))
        return false;
    // Only an absent --memory leaves 0 here; --memory 64 stays 64. After this step a successful
    // parse hands on a real heap size, unlike scale and timeout, which keep 0 as a meaning of
    // their own.
    if (options.memory == 0)
        options.memory = sim::handheld_heap_mib;
    // This has to come before the checks below, or --help alone would fail with "no program
    // given".
    if (options.help || options.version)
        return true;
    if (options.program.empty()) {
        error = "no program given";
        return false;
    }
    // Without a window there is no keyboard to press buttons with, so a script is the only source
    // of input. The reverse is allowed: a script with a window hands over to the keyboard at its
    // end. If the program is missing as well, that message wins, since it is tested first.
    if (options.headless && options.script.empty()) {
        error = "--headless needs --script";
        return false;
    }
    return true;
}

// The text goes out in pieces, in order, to the stream the caller picks. Only the --memory part
// needs a number filled in, so only it goes through fprintf; a percent sign added there must be
// doubled, while in the fputs parts it prints as it stands.
void print_usage(FILE *out)
{
    fputs("usage: korvalen-board [--card DIR] [--system DIR] [--headless] [--script FILE]\n"
          "                      [--shots DIR] [--scale N] [--wav FILE] [--record FILE.gif]\n"
          "                      [--power-on FILE] [--bus-log FILE] [--timeout SECONDS]\n"
          "                      [--memory MIB] [--gdb PORT] [--profile FILE] [--symbols FILE]\n"
          "                      [--strace FILE] [--version] [--help] PROGRAM [-- ARGUMENT...]\n"
          "\n"
          "Runs PROGRAM, a program built for the handheld (a static ARM executable), as its\n"
          "real ARM bytes under qemu-arm on a board that plays the handheld's SoC. Every\n"
          "access to the SoC's registers is checked against the register map (register,\n"
          "width, alignment): the board stops the program at one the handheld would not\n"
          "answer, and when it stops making progress, naming the function (and the source\n"
          "line, where the program has debug information).\n"
          "\n"
          "The program runs in a sandbox of its own: a private mount namespace (as root; as\n"
          "another user also a user namespace, where the kernel allows them) whose /dev\n"
          "holds only stand-ins: null, zero, mem (the board's physical memory), dsp,\n"
          "mixer and fb0. It never reaches the machine's own /dev/mem.\n"
          "\n"
          "  --card DIR     the program's working folder (default: the folder the board\n"
          "                 is started in)\n"
          "  --system DIR   folders laid over the machine's own, read-only, for the program:\n"
          "                 DIR/usr over /usr, ... (each folder of DIR must exist at /)\n"
          "  --headless     no window; needs --script\n"
          "  --script FILE  buttons from a script instead of the keyboard (in a window, the\n"
          "                 keyboard takes over when the script runs out)\n"
          "  --shots DIR    the frame shown after every flip, as DIR/0001.png, ...\n"
          "  --scale N      the window's integer scale, 1 to 16 (default: the largest from 1\n"
          "                 to 4 that fits the screen)\n"
          "  --wav FILE     what the program wrote to /dev/dsp, as a WAV file with the\n"
          "                 format, rate and channels it set\n"
          "  --record FILE.gif\n"
          "                 the frame shown after every flip, as an animated GIF\n"
          "  --power-on FILE\n"
          "                 power the registers on with the values in FILE, one \"0xOFFSET\n"
          "                 WIDTH 0xVALUE\" a line (every register but the GPIO inputs),\n"
          "                 instead of the model's own\n"
          "  --bus-log FILE every register store, every call on a device, the card or the\n"
          "                 process, and the registers' final values, one a line, as\n"
          "                 korvalen-sim --bus-log writes them for the simulated handheld\n"
          "  --timeout SECONDS\n"
          "                 stop the program when it still runs after this long\n",
          out);
    // The default shown is the same constant parse_options uses when --memory is absent, so the
    // two cannot drift apart. The limits 1 and 4096 are typed by hand and must follow the numbers
    // table.
    fprintf(out,
            "  --memory MIB   the program's heap, 1 to 4096 MiB (default: %d, what a program\n"
            "                 has on the handheld), as korvalen-sim --memory: past it an\n"
            "                 allocation fails (malloc gives null, errno ENOMEM) and the\n"
            "                 program goes on. The heap is the memory the program maps\n"
            "                 to write (musl's malloc) and its break; not its stack, its\n"
            "                 code and data, nor /dev/mem\n",
            sim::handheld_heap_mib);
    fputs("  --gdb PORT     start the program stopped, waiting for gdb on this TCP port of\n"
          "                 localhost alone (gdb-multiarch PROGRAM, then target remote\n"
          "                 :PORT); the watchdog is off\n"
          "  --profile FILE the ARM instructions executed per function and per frame, as a\n"
          "                 callgrind file (callgrind_annotate FILE, KCachegrind), with a\n"
          "                 summary in FILE.txt (the time each would take on the handheld)\n"
          "                 and every frame's counts in FILE.counts\n"
          "  --symbols FILE the program with its symbols, where PROGRAM is a stripped copy\n"
          "  --strace FILE  every system call the program makes, as qemu-arm -strace\n"
          "                 writes them\n"
          "  --version      print the board's version\n"
          "  --help         print this text\n"
          "  -- ARGUMENT... the program's own arguments, after its name in its argv\n"
          "Output files and folders are checked before the program starts.\n",
          out);
    ksim::print_scripts_and_keys(out);
    // These numbers repeat the status enum in options.h by hand. A status alone can be ambiguous,
    // because the program's own result is passed on: a main that returns 3 looks like a script
    // that ran out. For a signal, 128 + N means that signal 11 gives 139.
    fputs("\n"
          "Exit status:\n"
          "  0    the window was closed; --help, --version\n"
          "  1    an output file or folder cannot be written, or the card cannot be\n"
          "       entered\n"
          "  2    a bad command line, script, power-on file or program\n"
          "  3    the script ran out while the program still runs (headless)\n"
          "  4    no window could be opened\n"
          "  5    the window's display went away\n"
          "  6    no sandbox can be made here (the message says why)\n"
          "  123  the program stopped making progress: no register store and no system\n"
          "       call but clock readings for 8 s of processor time, or 25 s\n"
          "  124  the program still ran when the timeout ran out\n"
          "  125  the program made a register access that the handheld would not answer\n"
          "Otherwise the status is the program's: what its main returns or it exits\n"
          "with, 128 + N when signal N ended it. Once the program has started another by\n"
          "exec, the status is that one's.\n",
          out);
}

}  // namespace board
