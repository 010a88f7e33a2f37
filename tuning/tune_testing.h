// For tests only: the tuning values put back to their value at program
// start, so that tests can follow one another in one process.
#pragma once

void tune_reset_for_tests(void);
