// The board's sound device stand-ins, answering as the simulated handheld's
// devices do (platform/simulated/dsp.cpp, devices.cpp): /dev/dsp takes the
// format, channel and rate requests as asked and plays in real time, so a
// sync is due once the bytes written so far have played at the settings in
// force; /dev/mixer answers every request with 0 and keeps the PCM volume.
//
// Only the state and the answers: the tap's listener (sound_listener.cpp)
// brings the requests, the tap's system call hooks the writes, each with the
// time, and a lock of theirs keeps it whole.
#pragma once

#include <stdint.h>
#include <sys/soundcard.h>

namespace board_tap {

enum class SoundFile { dsp, mixer };

// How a request is answered: with error (an errno, 0 for success), at once
// or, for a sync, once the time is due_ns (0: at once).
struct SoundAnswer {
    int error;
    uint64_t due_ns;
};

class SoundDevice {
public:
    // A control request on one of the files, with the int its argument
    // points to (0 for a request without one), at now_ns.
    SoundAnswer request(SoundFile file, unsigned long request, int value, uint64_t now_ns);
    // bytes written to /dev/dsp at now_ns: they start playing then, or when
    // those before them end.
    void written(uint64_t bytes, uint64_t now_ns);

    int format() const { return format_; }
    int channels() const { return stereo_ ? 2 : 1; }
    int rate() const { return rate_; }
    int volume() const { return volume_; }
    uint64_t bytes() const { return bytes_; }
    uint32_t writes() const { return writes_; }
    uint32_t syncs() const { return syncs_; }

private:
    uint64_t play_ns(uint64_t bytes) const;

    // The handheld's power-on settings, as the simulated device's.
    int format_ = AFMT_U8;
    int stereo_ = 0;
    int rate_ = 8000;
    int volume_ = -1;
    uint64_t play_end_ns_ = 0;           // when everything written so far has played
    uint64_t bytes_ = 0;
    uint32_t writes_ = 0;
    uint32_t syncs_ = 0;
};

}  // namespace board_tap
