#include "simulator/program.h"

namespace ksim {
namespace {

// Made at first use, so a program's static constructor may set it before
// this file's statics would have been initialised.
ProgramDefaults &defaults()
{
    static ProgramDefaults stored;
    return stored;
}

}  // namespace

void set_program_defaults(const ProgramDefaults &given) { defaults() = given; }

const ProgramDefaults &program_defaults() { return defaults(); }

}  // namespace ksim
