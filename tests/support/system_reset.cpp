// The resets of tests/support/system_reset.h. They reach the device layer's
// internal state (device/wiz.h, device/sound.h), which the library keeps in
// its namespace wiz_internal for them.
#include "tests/support/system_reset.h"

#include <pthread.h>
#include <string.h>

#include "device/sound.h"
#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"
#include "tuning/pollux_set.h"

namespace {

// The values the device layer's variables start with, taken before any test
// runs (they are constant-initialized, so already in place then).
const int start_volume = wiz_volume;
const int start_pcm_rate = wiz_pcm_rate;
const int start_pcm_stereo = wiz_pcm_stereo;

// First, while the descriptors and the ring are still what a running sound
// thread uses.
void pcm_reset()
{
    using namespace wiz_internal;
    if (wiz_pcm_thread_live) {
        wiz_pcm_stop_flag.store(1, std::memory_order_release);
        pthread_join(wiz_pcm_thread, NULL);
    }
    wiz_pcm_thread_live = 0;
    wiz_pcm_thread = pthread_t();
    wiz_pcm_rate = start_pcm_rate;
    wiz_pcm_stereo = start_pcm_stereo;
    memset(wiz_pcm_ring, 0, sizeof wiz_pcm_ring);
    wiz_pcm_producer_slot.store(0, std::memory_order_release);
    wiz_pcm_chunk_length.store(0, std::memory_order_release);
    wiz_pcm_stop_flag.store(0, std::memory_order_release);
}

}  // namespace

void wiz_reset_for_tests(void)
{
    pcm_reset();
    wiz_registers = NULL;
    memset(wiz_fds, 0, sizeof wiz_fds);
    wiz_volume = start_volume;
    memset(wiz_internal::saved_register_values, 0, sizeof wiz_internal::saved_register_values);
    wiz_internal::profile_mark = 0;
    memset(wiz_block_table, 0, sizeof wiz_block_table);
    wiz_region_base = NULL;
    memset(wiz_layers, 0, sizeof wiz_layers);
    memset(wiz_palette, 0, sizeof wiz_palette);
    wiz_console_home();
}

void tune_reset_for_tests(void)
{
    memset(tune_lcd_values, 0, sizeof tune_lcd_values);
    memset(tune_ram_values, 0, sizeof tune_ram_values);
    tune_divider = 0;
    tune_cpu_mhz = 0;
}

void launcher_reset_for_tests(void)
{
    catalogue_reset_for_tests();
    selection = 0;
    memset(selected_path, 0, sizeof selected_path);
    memset(emulator_name, 0, sizeof emulator_name);
    memcpy(emulator_name, EMULATOR_NAME, sizeof EMULATOR_NAME);
    option_record = option_defaults;
    memset(&emulator_command, 0, sizeof emulator_command);
}
