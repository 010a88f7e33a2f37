// The volume the simulator shows: the device layer's setting, or 0 % while
// the mixer is silenced, reported only when it changes.
#include <gtest/gtest.h>

#include <sys/soundcard.h>

#include "simulator/volume_watch.h"

using ksim::VolumeWatch;

namespace {

sim::Request pcm(int level) { return {"/dev/mixer", SOUND_MIXER_WRITE_PCM, {level | level << 8}}; }

TEST(VolumeWatch, ReportsOnlyChanges)
{
    VolumeWatch watch;
    std::vector<sim::Request> log = {pcm(80)};
    EXPECT_FALSE(watch.changed(100, log));  // the power-on volume counts as shown
    log.push_back(pcm(79));
    EXPECT_EQ(watch.changed(99, log), 99);
    EXPECT_FALSE(watch.changed(99, log));
    log.push_back(pcm(80));
    EXPECT_EQ(watch.changed(100, log), 100);
}

TEST(VolumeWatch, TheStepBelowOnePercentShowsZeroUntilTheNextLevel)
{
    VolumeWatch watch;
    std::vector<sim::Request> log = {pcm(1)};
    EXPECT_EQ(watch.changed(2, log), 2);
    // 1 % writes level 0 too (1 * 80 / 100), but it is the setting.
    log.push_back(pcm(0));
    EXPECT_EQ(watch.changed(1, log), 1);
    // The step below silences the mixer and keeps the setting at 1.
    log.push_back(pcm(0));
    EXPECT_EQ(watch.changed(1, log), 0);
    log.push_back(pcm(0));
    EXPECT_FALSE(watch.changed(1, log));
    log.push_back(pcm(1));
    EXPECT_EQ(watch.changed(2, log), 2);
}

TEST(VolumeWatch, ASilentMixerSetDirectlyShowsZero)
{
    VolumeWatch watch;
    std::vector<sim::Request> log = {pcm(0)};
    EXPECT_EQ(watch.changed(100, log), 0);
    log.push_back(pcm(40));
    EXPECT_EQ(watch.changed(100, log), 100);
}

TEST(VolumeWatch, OtherRequestsAndDevicesDoNotCount)
{
    VolumeWatch watch;
    std::vector<sim::Request> log = {{"/dev/dsp", SOUND_MIXER_WRITE_PCM, {0}},
                                     {"/dev/mixer", SOUND_MIXER_WRITE_VOLUME, {0}},
                                     {"/dev/mixer", SOUND_MIXER_WRITE_PCM, {}}};
    EXPECT_FALSE(watch.changed(100, log));
    // One channel up is not silence.
    log.push_back({"/dev/mixer", SOUND_MIXER_WRITE_PCM, {40 << 8}});
    EXPECT_EQ(watch.changed(50, log), 50);
}

TEST(VolumeWatch, ALogStartedAgainIsReadFromItsStart)
{
    VolumeWatch watch;
    std::vector<sim::Request> log = {pcm(80), pcm(0)};
    EXPECT_EQ(watch.changed(100, log), 0);
    log = {pcm(40)};  // a reset handheld
    EXPECT_EQ(watch.changed(50, log), 50);
}

}  // namespace
