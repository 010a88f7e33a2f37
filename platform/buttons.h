// The button bits, for the device layer, the simulated GPIO, the simulator's
// key and script names and the tests: one list, in the public header.
#pragma once

#include "korvalen/buttons.h"

static_assert(WIZ_BUTTONS_ANY == 0xFF0FC0, "the any-button mask");
