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
        if (request.device == "/dev/mixer" && request.request == SOUND_MIXER_WRITE_PCM && !request.words.empty())
            silenced_ = (request.words[0] & 0xFFFF) == 0;
    }
    int volume = silenced_ ? 0 : setting;
    if (volume == shown_)
        return std::nullopt;
    shown_ = volume;
    return volume;
}

}  // namespace ksim
