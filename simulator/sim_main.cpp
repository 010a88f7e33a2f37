// The front end library's main: the program's own main, renamed by
// korvalen/sim_main.h, runs inside it on the simulated handheld.
#include "korvalen/sim_main.h"
#include "simulator/run.h"

#undef main  // this is the process's real entry

int main(int argc, char **argv) { return ksim::run_simulator(argc, argv, wiz_sim_main); }
