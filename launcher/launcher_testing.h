// For tests only: the launcher's state put back to its value at program
// start, so that tests can follow one another in one process. The launcher
// itself never resets anything while it runs.
#pragma once

// The catalogue, the selection, the selected path, the emulator name, the
// option record and the emulator's argument vector.
void launcher_reset_for_tests(void);

// The catalogue emptied and its memory given back, kept in catalogue.cpp.
void catalogue_reset_for_tests(void);

// The argument vector and its texts, kept static in launch.cpp.
void launch_reset_for_tests(void);
