// korvalen.gpe, the launcher on the handheld. Only that program is built
// from this file; the tests and the simulator call launcher_main themselves.
#include "launcher/launcher.h"

int main() { launcher_main(); }
