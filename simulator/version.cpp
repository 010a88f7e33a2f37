#include "simulator/version.h"

#include "korvalen_version.h"

namespace ksim {

const char *version() { return KORVALEN_VERSION; }

}  // namespace ksim
