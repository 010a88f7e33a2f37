// The tuning facility's chief header for the system's own code: all of it
// is public, in korvalen/pollux_set.h.
#pragma once

#include "korvalen/pollux_set.h"
