/*
 * Makes the version string set by the build available through one function.
 */
#include "simulator/version.h"

#include "build_version.h"

namespace ksim {

const char *version() { return KORVALEN_BUILD_VERSION; }

}  // namespace ksim
