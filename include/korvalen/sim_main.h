/* A handheld program's entry, run on the desktop simulator.
 *
 * Include this header in the file that defines the program's main, and
 * define main as
 *
 *     int main(int argc, char **argv)
 *
 * On the handheld the header does nothing: main is the real entry. In a
 * program linked with the simulator's front end (the korvalen_sim_main
 * library, which defines WIZ_SIM_MAIN for the program's sources), it renames
 * the program's main to wiz_sim_main. The front end's own main then reads the
 * simulator's options (the window or --headless, --script, --shots, --card
 * and the others of --help), sets the simulated handheld up and calls
 * wiz_sim_main on it, in the card folder if one was given, else where the
 * program was started. argv[0] is the program's own; the arguments after
 * "--" on the command line follow it.
 *
 * What main returns, or passes to exit(), is the process's exit status, as
 * on the handheld. The renamed entry is an ordinary function: it has to
 * return its status explicitly (in C++, only main may fall off its end).
 * The name main is a macro after this header, so nothing else in the file
 * may be called main. */
#pragma once

#if defined(WIZ_SIM_MAIN)
#ifdef __cplusplus
extern "C"
#endif
int wiz_sim_main(int argc, char **argv);
#define main wiz_sim_main
#endif
