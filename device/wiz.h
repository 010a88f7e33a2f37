// The device layer's chief header for the system's own code: the public face
// (korvalen/wiz.h) and the state the layer's files share beyond it. That
// state lives in the namespace wiz_internal, so that the library exports
// nothing but the public names; the tests reset it between cases.
#pragma once

#include "korvalen/wiz.h"

namespace wiz_internal {

// The display registers start-up saves, in the order shut-down writes them
// back (init.cpp).
enum { SAVED_REGISTER_COUNT = 15 };
extern uint32_t saved_register_values[SAVED_REGISTER_COUNT];

// The tick at which the running measurement of wiz_profile_mark started; 0:
// none runs (timing.cpp).
extern clock_t profile_mark;

}  // namespace wiz_internal
