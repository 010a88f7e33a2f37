// The system's state put back to its value at program start, so that tests
// can follow one another in one process. The system itself never resets: a
// process starts the device layer once, and the launcher never goes back.
#pragma once

// Every piece of the device layer's state, its internal parts included; a
// sound thread left running is stopped and joined first.
void wiz_reset_for_tests(void);

// The tuning values.
void tune_reset_for_tests(void);

// The catalogue, the selection, the selected path, the emulator name, the
// option record and the emulator's command line.
void launcher_reset_for_tests(void);
