// The version of this build: the project's version, with the commit it was
// built from where git knew it (0.2.0+67d0dd3), as cmake/write_version.cmake
// tells it at build time.
#pragma once

namespace ksim {

const char *version();

}  // namespace ksim
