// For tests only: the catalogue put back to its value at program start, so
// that tests can follow one another in one process. Its memory is kept
// static in catalogue.cpp, which alone can give it back; the rest of the
// launcher's state is reset by the tests' own support
// (tests/support/system_reset.h). The launcher itself never resets anything
// while it runs.
#pragma once

// The catalogue emptied and its memory given back.
void catalogue_reset_for_tests(void);
