// The launcher's entry: korvalen.gpe on the handheld, and korvalen-sim, the
// same file built against the simulator's front end (korvalen/sim_main.h),
// on the desktop. The tests call launcher_main themselves.
#include "korvalen/sim_main.h"
#include "launcher/launcher.h"

int main(int, char **) { launcher_main(); }
