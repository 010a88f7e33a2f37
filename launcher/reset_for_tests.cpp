// launcher_reset_for_tests: the launcher as it is when the process starts.
#include <string.h>

#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"

void launcher_reset_for_tests(void)
{
    catalogue_reset_for_tests();
    selection = 0;
    memset(selected_path, 0, sizeof selected_path);
    memset(emulator_name, 0, sizeof emulator_name);
    memcpy(emulator_name, EMULATOR_NAME, sizeof EMULATOR_NAME);
    option_record = option_defaults;
    launch_reset_for_tests();
}
