// tune_reset_for_tests: the tuning values as they are when the process starts.
#include <string.h>

#include "tuning/pollux_set.h"
#include "tuning/tune_testing.h"

void tune_reset_for_tests(void)
{
    memset(tune_lcd_values, 0, sizeof tune_lcd_values);
    memset(tune_ram_values, 0, sizeof tune_ram_values);
    tune_divider = 0;
    tune_cpu_mhz = 0;
}
