// launcher_reset_for_tests: the launcher as it is when the process starts.
#include <string.h>

#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"

void launcher_reset_for_tests(void)
{
    memset(game_catalogue, 0, sizeof game_catalogue);
    game_count = 0;
    selection = 0;
    memset(selected_path, 0, sizeof selected_path);
    memset(emulator_name, 0, sizeof emulator_name);
    memcpy(emulator_name, EMULATOR_NAME, sizeof EMULATOR_NAME);
    option_record = option_defaults;
    launch_reset_for_tests();
}
