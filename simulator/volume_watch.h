// The volume as the user would read it off the handheld: the device layer's
// volume setting in percent, or 0 % while the mixer is silenced (the step
// below 1 % silences the mixer but leaves the setting at 1).
#pragma once

#include <stddef.h>

#include <optional>
#include <vector>

#include "platform/simulated/sim.h"

namespace ksim {

class VolumeWatch {
public:
    // Called on the system's thread at every button read with the setting
    // and the control requests made so far: the volume to show when it
    // differs from what was shown last, else nothing. The power-on volume,
    // 100 %, counts as shown.
    std::optional<int> changed(int setting, const std::vector<sim::Request> &requests);

private:
    size_t seen_ = 0;
    bool silenced_ = false;
    int setting_ = 100;  // at the call before
    int shown_ = 100;
};

}  // namespace ksim
