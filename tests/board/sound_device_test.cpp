// The board's sound device stand-ins answer as the simulated handheld's
// devices do: the requests, the settings they leave, and when a sync is due.
#include "board/tap/sound_device.h"

#include <errno.h>
#include <sys/soundcard.h>

#include <gtest/gtest.h>

namespace {

using board_tap::SoundDevice;
using board_tap::SoundFile;

// Times here are in nanoseconds, and the fractions taken of this (a half, a fifth, a tenth, a
// twentieth, a thousandth) divide evenly, so due times can be compared exactly.
const uint64_t second = 1000000000ull;

TEST(SoundDevice, PowersOnAsTheHandheld)
{
    SoundDevice device;
    EXPECT_EQ(device.format(), AFMT_U8);
    EXPECT_EQ(device.channels(), 1);
    EXPECT_EQ(device.rate(), 8000);
    // The volume reads -1 until a mixer write sets one.
    EXPECT_EQ(device.volume(), -1);
    EXPECT_EQ(device.bytes(), 0u);
}

// Each row runs on a new device, so the settings listed are the power-on ones plus what this
// single request changed; rows don't build on each other.
struct RequestCase {
    const char *name;
    SoundFile file;
    unsigned long request;
    int value;
    // An errno value, or 0 when the request is taken; a refused request must leave the settings as
    // they were.
    int error;
    // The settings after it: format, channels, rate, volume.
    int format, channels, rate, volume;
};

const RequestCase request_cases[] = {
    {"format as asked", SoundFile::dsp, SNDCTL_DSP_SETFMT, AFMT_S16_LE, 0, AFMT_S16_LE, 1, 8000, -1},
    {"even a format without a WAV form", SoundFile::dsp, SNDCTL_DSP_SETFMT, AFMT_MU_LAW, 0, AFMT_MU_LAW, 1, 8000, -1},
    {"stereo", SoundFile::dsp, SNDCTL_DSP_STEREO, 1, 0, AFMT_U8, 2, 8000, -1},
    {"mono again", SoundFile::dsp, SNDCTL_DSP_STEREO, 0, 0, AFMT_U8, 1, 8000, -1},
    {"rate as asked", SoundFile::dsp, SNDCTL_DSP_SPEED, 22050, 0, AFMT_U8, 1, 22050, -1},
    {"no mixer request on the sound device", SoundFile::dsp, SOUND_MIXER_WRITE_PCM, 0x5050, EINVAL, AFMT_U8, 1,
     8000, -1},
    {"nor another", SoundFile::dsp, SNDCTL_DSP_GETBLKSIZE, 0, EINVAL, AFMT_U8, 1, 8000, -1},
    {"the mixer keeps the volume", SoundFile::mixer, SOUND_MIXER_WRITE_PCM, 0x5050, 0, AFMT_U8, 1, 8000, 0x5050},
    {"and answers 0 to anything else", SoundFile::mixer, SNDCTL_DSP_SPEED, 44100, 0, AFMT_U8, 1, 8000, -1},
};

TEST(SoundDevice, AnswersEachRequestAsTheSimulatedDevices)
{
    for (const RequestCase &c : request_cases) {
        SCOPED_TRACE(c.name);
        SoundDevice device;
        board_tap::SoundAnswer answer = device.request(c.file, c.request, c.value, second);
        EXPECT_EQ(answer.error, c.error);
        // No row is a sync, so none may ask the caller to wait: a due time of 0 means answer now.
        EXPECT_EQ(answer.due_ns, 0u);
        EXPECT_EQ(device.format(), c.format);
        EXPECT_EQ(device.channels(), c.channels);
        EXPECT_EQ(device.rate(), c.rate);
        EXPECT_EQ(device.volume(), c.volume);
    }
}

struct PlayCase {
    // stereo is the request's argument, 0 or 1, not a channel count: 1 gives two channels.
    int format, stereo, rate;
    uint64_t bytes;
    // Whole frames divided by the rate: 4410 bytes of 16-bit mono are 2205 frames, which at 22050
    // Hz last a tenth of a second.
    uint64_t play_ns;
};

const PlayCase play_cases[] = {
    {AFMT_U8, 0, 8000, 8000, second},
    {AFMT_U8, 1, 8000, 8000, second / 2},
    {AFMT_S16_LE, 0, 22050, 4410, second / 10},
    {AFMT_S16_LE, 1, 44100, 176400, second},
    // A part frame plays nothing: 5 bytes of 16-bit stereo is one frame.
    {AFMT_S16_LE, 1, 1000, 5, second / 1000},
};

TEST(SoundDevice, ASyncIsDueOnceWhatWasWrittenHasPlayedAtTheSettings)
{
    for (const PlayCase &c : play_cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes at format " << c.format << ", stereo " << c.stereo
                                        << ", " << c.rate << " Hz");
        SoundDevice device;
        // The settings must come before the write, since a write's play time is worked out from
        // those in force when it is made.
        device.request(SoundFile::dsp, SNDCTL_DSP_SETFMT, c.format, 0);
        device.request(SoundFile::dsp, SNDCTL_DSP_STEREO, c.stereo, 0);
        device.request(SoundFile::dsp, SNDCTL_DSP_SPEED, c.rate, 0);
        // Starting at 5 s rather than 0 shows that the due time is a point on the caller's clock,
        // not a duration.
        device.written(c.bytes, 5 * second);
        board_tap::SoundAnswer answer = device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, 5 * second);
        EXPECT_EQ(answer.error, 0);
        EXPECT_EQ(answer.due_ns, 5 * second + c.play_ns);
        // The count takes in every byte written, even those of a part frame that adds no play
        // time.
        EXPECT_EQ(device.bytes(), c.bytes);
    }
}

TEST(SoundDevice, WritesQueueBehindThoseStillPlayingAndASyncAfterTheEndIsAnsweredAtOnce)
{
    SoundDevice device;   // 8000 one-byte frames a second
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, second).due_ns, 0u) << "nothing written";
    device.written(800, second);                  // plays until 1.1 s
    device.written(800, second + second / 20);    // behind it, until 1.2 s
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, second + second / 20).due_ns,
              second + second / 5);
    // The end itself counts as played: a sync at exactly 1.2 s has nothing left to wait for.
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, second + second / 5).due_ns, 0u) << "at its end";
    device.written(800, 2 * second);              // after a pause: from when it is written
    // The queue ran dry at 1.2 s, so these 800 frames run from 2 s to 2.1 s; adding them to the
    // old end would give 1.3 s.
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, 2 * second).due_ns, 2 * second + second / 10);
    EXPECT_EQ(device.writes(), 3u);
    // Syncs answered at once count too: two of these four had no wait.
    EXPECT_EQ(device.syncs(), 4u);
}

TEST(SoundDevice, ASettingChangedAfterAWriteLeavesItsPlayTime)
{
    SoundDevice device;
    device.written(8000, 0);                      // a second at the power-on settings
    device.request(SoundFile::dsp, SNDCTL_DSP_SPEED, 16000, 0);
    // Still 1 s: the doubled rate does not shorten the 8000 frames already queued to half a
    // second.
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, 0).due_ns, second);
    device.written(8000, 0);                      // half a second at the new rate
    // The second write starts where the first ends, at 1 s, and its 8000 frames at 16000 Hz add
    // 0.5 s.
    EXPECT_EQ(device.request(SoundFile::dsp, SNDCTL_DSP_SYNC, 0, 0).due_ns, second + second / 2);
}

}  // namespace
