// Control surface of the simulated sound device, for tests and the desktop
// simulator: what was played, the settings in force, a WAV copy, and a gate
// that lets a test hand out the sound thread's passes one at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/soundcard.h>

#include <chrono>
#include <string>
#include <vector>

namespace sim {

// Every byte written to /dev/dsp since reset, in order (a copy).
std::vector<uint8_t> played();
size_t played_bytes();
// The byte count of every write, in order.
std::vector<size_t> write_sizes();

struct DspSettings {
    int format;      // the OSS format code last set (AFMT_U8 at power-on)
    int channels;    // 1 or 2
    int rate;        // Hz
};
DspSettings dsp_settings();

// What was played as a WAV file at the settings in force; false, with the
// reason in error, if the file cannot be written or the format has no WAV
// form (8-bit unsigned and 16-bit signed little-endian have).
bool write_wav(const std::string &path, std::string &error);

// The bytes of one sample in an OSS format: the 8-bit ones take one, the
// rest two. Play time follows from it, here and on the board's stand-in.
inline int oss_sample_bytes(int format)
{
    switch (format) {
    case AFMT_U8:
    case AFMT_S8:
    case AFMT_MU_LAW:
    case AFMT_A_LAW:
        return 1;
    default:
        return 2;
    }
}

// The bytes a sound device was given, as a WAV file at its settings (a
// trailing part frame is left out). The simulated device and the board's
// stand-in both save through it. False, with the reason, if the format has
// no WAV form, the bytes do not fit one, or the file cannot be written.
bool write_wav_file(const std::string &path, const std::vector<uint8_t> &bytes, const DspSettings &settings,
                    std::string &error);

// Syncs begun so far, and a wait until at least count have begun (false on
// timeout). A sync begins right after the thread's write of a pass.
uint64_t syncs_begun();
bool wait_for_syncs(uint64_t count, std::chrono::milliseconds timeout);
// Wait until at least count bytes were played (false on timeout).
bool wait_for_played(size_t count, std::chrono::milliseconds timeout);

// Gated syncs: while held, a sync returns only when a pass is released for it
// (and without waiting for play time), so a test decides when each pass ends.
void hold_syncs(bool hold);
void release_syncs(unsigned passes);

}  // namespace sim
