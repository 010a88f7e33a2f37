// The version of this build, as `git describe --tags --always` named the
// source at build time ("unknown" outside a git checkout).
#pragma once

namespace ksim {

const char *version();

}  // namespace ksim
