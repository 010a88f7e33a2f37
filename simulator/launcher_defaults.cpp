// korvalen-sim: the launcher on the simulated handheld. Its card is the
// bundled demo card (a few placeholder games and a stand-in emulator that
// prints its command line), and its system the bundled stand-in, whose menu
// says that it started.
#include "simulator/program.h"

namespace {

struct LauncherDefaults {
    LauncherDefaults()
    {
        ksim::ProgramDefaults defaults;
        defaults.name = "korvalen-sim";
        defaults.what = "the korvalen launcher";
        defaults.card_holds = "with isos/, exec/, conf/, save/ and the emulator \"korvalen\"";
        defaults.demo_card = KORVALEN_SIM_CARD;
        defaults.system = KORVALEN_SIM_SYSTEM;
        defaults.system_note = "the bundled stand-in, whose menu says it started";
        defaults.status_note = "The launcher ends with 1 when the emulator or the system menu cannot be started.";
        ksim::set_program_defaults(defaults);
    }
};

const LauncherDefaults launcher_defaults;

}  // namespace
