/*
 * Models playback as one moment, play_end_ns_, when the queued sound runs out. Writes push it
 * forward, and a sync reads it to learn how long to wait. The clock comes in as an argument, so
 * nothing here blocks.
 */
#include "board/tap/sound_device.h"

#include <errno.h>

#include "platform/simulated/sound.h"

namespace board_tap {

SoundAnswer SoundDevice::request(SoundFile file, unsigned long request, int value, uint64_t now_ns)
{
    if (file == SoundFile::mixer) {
        if (request == SOUND_MIXER_WRITE_PCM)
            volume_ = value;
        return {0, 0};
    }
    switch (request) {
    case SNDCTL_DSP_SETFMT:
        format_ = value;
        return {0, 0};
    case SNDCTL_DSP_STEREO:
        stereo_ = value;
        return {0, 0};
    case SNDCTL_DSP_SPEED:
        rate_ = value;
        return {0, 0};
    case SNDCTL_DSP_SYNC:
        syncs_++;
        return {0, play_end_ns_ > now_ns ? play_end_ns_ : 0};
    default:
        return {EINVAL, 0};
    }
}

void SoundDevice::written(uint64_t bytes, uint64_t now_ns)
{
    uint64_t start = play_end_ns_ > now_ns ? play_end_ns_ : now_ns;
    // Priced at the settings now: a later rate change leaves sound already queued as it was.
    play_end_ns_ = start + play_ns(bytes);
    bytes_ += bytes;
    writes_++;
}

// Play time of bytes at the settings now, in whole frames.
uint64_t SoundDevice::play_ns(uint64_t bytes) const
{
    uint64_t frame = (uint64_t)sim::oss_sample_bytes(format_) * (uint64_t)channels();
    // A rate of 0 or less counts as 1, which avoids dividing by zero.
    uint64_t hz = rate_ > 0 ? (uint64_t)rate_ : 1;
    return bytes / frame * 1000000000ull / hz;
}

}  // namespace board_tap
