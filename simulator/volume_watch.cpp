#include "simulator/volume_watch.h"

#include <sys/soundcard.h>

namespace ksim {

std::optional<int> VolumeWatch::changed(int setting, const std::vector<sim::Request> &requests)
{
    // The log starts again when the handheld is reset.
    if (seen_ > requests.size())
        seen_ = 0;
    for (; seen_ < requests.size(); seen_++) {
        const sim::Request &request = requests[seen_];
        if (request.device != "/dev/mixer" || request.request != SOUND_MIXER_WRITE_PCM || request.words.empty())
            continue;
        // 1 % is silent as well (its level rounds down to 0): only a silent
        // write that left the setting as it was is the step below 1 %, or a
        // volume of 0 set directly.
        silenced_ = (request.words[0] & 0xFFFF) == 0 && setting == setting_;
    }
    setting_ = setting;
    int volume = silenced_ ? 0 : setting;
    if (volume == shown_)
        return std::nullopt;
    shown_ = volume;
    return volume;
}

}  // namespace ksim
