// The simulator's front end as a whole: reads the command line, sets the
// simulated handheld and a window or the headless front end up, and runs a
// program's entry on it.
#pragma once

namespace ksim {

using ProgramEntry = int (*)(int argc, char **argv);

// Returns the status to end with when the program never started (or the
// window was closed while it ran); once the entry runs, the process ends as
// the program ends it (a return from the entry is an exit with its status).
int run_simulator(int argc, char **argv, ProgramEntry entry);

}  // namespace ksim
