// wiz_reset_for_tests: the device layer as it is when the process starts.
#include <string.h>

#include "device/wiz.h"
#include "device/wiz_testing.h"

void wiz_reset_for_tests(void)
{
    // First, while the descriptors and the ring are still what a running
    // sound thread uses.
    wiz_pcm_reset_for_tests();
    wiz_start_up_reset_for_tests();
    wiz_timing_reset_for_tests();
    memset(wiz_block_table, 0, sizeof wiz_block_table);
    wiz_region_base = NULL;
    memset(wiz_layers, 0, sizeof wiz_layers);
    memset(wiz_palette, 0, sizeof wiz_palette);
    wiz_console_home();
}
