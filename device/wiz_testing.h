// For tests only: the device layer's module state put back to its value at
// program start, so that tests can follow one another in one process. The
// system itself never resets: a process starts the device layer once.
#pragma once

// Every piece of the device layer's state, the files' own static parts
// included; a sound thread left running is stopped and joined first.
void wiz_reset_for_tests(void);

// The parts kept static in their files, one reset per file.
void wiz_start_up_reset_for_tests(void);   // init.cpp
void wiz_timing_reset_for_tests(void);     // timing.cpp
void wiz_pcm_reset_for_tests(void);        // sound.cpp
