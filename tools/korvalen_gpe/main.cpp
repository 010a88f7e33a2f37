// korvalen.gpe, the launcher on the handheld.
#include "launcher/launcher.h"

int main() { launcher_main(); }
