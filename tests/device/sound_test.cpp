// Sound streaming: the conversions into the ring, the device set-up, the
// sound thread's order through the ring, the chunk length, clear and stop.
// The thread's passes are handed out one at a time through the simulated
// device's sync gate, so the order checks do not depend on timing.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/soundcard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/sound.h"
#include "device/wiz.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"
#include "tests/support/system_reset.h"

// The stream's ring and shared words (device/sound.h).
using namespace wiz_internal;

namespace {

using namespace std::chrono_literals;
const auto patience = 20s;  // generous: the sanitizers and qemu are slow

std::vector<int16_t> samples_of(const uint8_t *bytes, size_t count)
{
    std::vector<int16_t> out(count / 2);
    memcpy(out.data(), bytes, out.size() * 2);
    return out;
}

std::vector<int16_t> slot_samples(int slot, size_t bytes) { return samples_of(wiz_pcm_ring[slot], bytes); }

std::vector<uint8_t> bytes_of(const std::vector<int16_t> &samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    memcpy(out.data(), samples.data(), out.size());
    return out;
}

// A chunk whose every sample holds its number, so the played stream shows
// which chunk each pass played.
std::vector<int16_t> numbered_chunk(int number, size_t samples) { return std::vector<int16_t>(samples, (int16_t)number); }

class Sound : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
        ASSERT_GE(wiz_fds[WIZ_FD_DSP], 0);
        int format = AFMT_S16_LE;
        sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SETFMT, &format);
    }

    void TearDown() override
    {
        sim::hold_syncs(false);
        if (started)
            wiz_pcm_stop();
        FreshHandheld::TearDown();
    }

    int start()
    {
        started = true;
        return wiz_pcm_start();
    }

    void stop()
    {
        sim::hold_syncs(false);
        wiz_pcm_stop();
        started = false;
    }

    // Lets the thread finish the pass it is blocked in and waits until it
    // has written its next one.
    void next_pass()
    {
        uint64_t begun = sim::syncs_begun();
        sim::release_syncs(1);
        ASSERT_TRUE(sim::wait_for_syncs(begun + 1, patience));
    }

    // The samples of the thread's last write.
    static std::vector<int16_t> last_write()
    {
        std::vector<size_t> sizes = sim::write_sizes();
        std::vector<uint8_t> all = sim::played();
        size_t size = sizes.back();
        return samples_of(all.data() + all.size() - size, size);
    }

    static std::vector<sim::Request> dsp_requests(unsigned long which)
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : sim::requests())
            if (r.device == "/dev/dsp" && r.request == which)
                out.push_back(r);
        return out;
    }

    bool started = false;
};

// ---- Conversions -----------------------------------------------------------

struct Conversion {
    const char *name;
    int rate;
    int stereo;
    std::vector<int16_t> input;
    std::vector<int16_t> slot;
};

void PrintTo(const Conversion &c, std::ostream *out) { *out << c.name; }

class Converts : public Sound, public testing::WithParamInterface<Conversion> {};

TEST_P(Converts, IntoTheNextSlotWithItsLength)
{
    const Conversion &c = GetParam();
    wiz_pcm_rate = c.rate;
    wiz_pcm_stereo = c.stereo;
    memset(wiz_pcm_ring[1], 0xCC, WIZ_PCM_SLOT_BYTES);  // shows bytes written past the chunk
    std::vector<uint8_t> in = bytes_of(c.input);
    wiz_pcm_queue(in.data(), (int)in.size());

    EXPECT_EQ(wiz_pcm_producer_slot.load(), 1);
    EXPECT_EQ(wiz_pcm_chunk_length.load(), (int)(c.slot.size() * 2));
    EXPECT_EQ(slot_samples(1, c.slot.size() * 2), c.slot);
    EXPECT_EQ(wiz_pcm_ring[1][c.slot.size() * 2], 0xCC);
}

const int16_t L1 = 101, R1 = -101, L2 = 202, R2 = -202;

INSTANTIATE_TEST_SUITE_P(Rates, Converts, testing::Values(
    Conversion{"Mono11025", 11025, 0, {1, 2, 3}, {1, 1, 2, 2, 3, 3}},
    Conversion{"Mono15000", 15000, 0, {1, 2, 3, 4}, {1, 1, 2, 3, 3, 4}},
    Conversion{"Stereo15000", 15000, 1, {L1, R1, L2, R2}, {L1, R1, L1, R1, L2, R2}},
    Conversion{"Stereo15000TwoPairs", 15000, 1, {L1, R1, L2, R2, 3, -3, 4, -4},
               {L1, R1, L1, R1, L2, R2, 3, -3, 3, -3, 4, -4}},
    Conversion{"Stereo11025", 11025, 1, {L1, R1}, {L1, R1, L1, R1}},
    Conversion{"Stereo11025TwoFrames", 11025, 1, {L1, R1, L2, R2}, {L1, R1, L1, R1, L2, R2, L2, R2}},
    Conversion{"Mono22050Copies", 22050, 0, {5, -6, 7, -8}, {5, -6, 7, -8}},
    Conversion{"Stereo44100Copies", 44100, 1, {L1, R1, L2, R2}, {L1, R1, L2, R2}},
    Conversion{"Mono8000Copies", 8000, 0, {9, 10}, {9, 10}}),
    [](const testing::TestParamInfo<Conversion> &info) { return std::string(info.param.name); });

TEST_F(Sound, FullSlotsFitAtEachRate)
{
    // The largest chunks a caller may queue fill a slot exactly.
    struct { int rate, stereo, length; } cases[] = {
        {11025, 0, 2940}, {11025, 1, 2940}, {15000, 0, 3920}, {15000, 1, 3920}, {22050, 0, 5880}};
    for (auto c : cases) {
        wiz_pcm_rate = c.rate;
        wiz_pcm_stereo = c.stereo;
        std::vector<uint8_t> in((size_t)c.length);
        for (size_t i = 0; i < in.size(); i++)
            in[i] = (uint8_t)(i * 13 + 1);
        wiz_pcm_queue(in.data(), c.length);
        EXPECT_EQ(wiz_pcm_chunk_length.load(), WIZ_PCM_SLOT_BYTES) << c.rate << " " << c.stereo;
    }
}

TEST_F(Sound, AChunkTooLargeForASlotIsCutAndNeverSpillsOver)
{
    // Slot 15 is the ring's last: a spill would land past the ring.
    struct { int rate, stereo, length, kept; } cases[] = {
        {22050, 0, 9000, 5880}, {11025, 1, 4000, 2940}, {15000, 0, 5000, 3920}, {22050, 0, -4, 0}};
    for (auto c : cases) {
        wiz_pcm_rate = c.rate;
        wiz_pcm_stereo = c.stereo;
        wiz_pcm_producer_slot.store(14);
        memset(wiz_pcm_ring, 0, sizeof wiz_pcm_ring);
        std::vector<uint8_t> in((size_t)(c.length > 0 ? c.length : 1), 0xA5);
        wiz_pcm_queue(in.data(), c.length);
        EXPECT_EQ(wiz_pcm_producer_slot.load(), 15);
        int converted = c.rate == 11025 ? 2 * c.kept : c.rate == 15000 ? 3 * (c.kept / 2) : c.kept;
        EXPECT_EQ(wiz_pcm_chunk_length.load(), converted) << c.rate << " " << c.length;
        EXPECT_LE(converted, WIZ_PCM_SLOT_BYTES);
        for (int slot = 0; slot < 15; slot++)
            for (int i = 0; i < WIZ_PCM_SLOT_BYTES; i++)
                ASSERT_EQ(wiz_pcm_ring[slot][i], 0) << "slot " << slot;
    }
}

TEST_F(Sound, Mono22050CopiesAChunkOf1470Bytes)
{
    std::vector<uint8_t> in(1470);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (uint8_t)(i * 31 + 7);
    wiz_pcm_queue(in.data(), 1470);
    EXPECT_EQ(wiz_pcm_producer_slot.load(), 1);
    EXPECT_EQ(wiz_pcm_chunk_length.load(), 1470);
    EXPECT_EQ(memcmp(wiz_pcm_ring[1], in.data(), 1470), 0);
}

// The plain conversion, one frame at a time through memcpy, with the same cut
// of a chunk too large for a slot: what wiz_pcm_queue must write into the
// slot, and the chunk length it must publish.
int plain_conversion(uint8_t *slot, const uint8_t *in, int length, int rate, int frame)
{
    int limit = rate == 11025 ? WIZ_PCM_SLOT_BYTES / 2 : rate == 15000 ? WIZ_PCM_SLOT_BYTES / 3 * 2 : WIZ_PCM_SLOT_BYTES;
    length = std::min(std::max(length, 0), limit);
    uint8_t *out = slot;
    if (rate == 11025) {
        for (int i = 0; i + frame <= length; i += frame, out += 2 * frame) {
            memcpy(out, in + i, frame);
            memcpy(out + frame, in + i, frame);
        }
        return 2 * length;
    }
    if (rate == 15000) {
        for (int i = 0; i + 2 * frame <= length; i += 2 * frame, out += 3 * frame) {
            memcpy(out, in + i, frame);
            memcpy(out + frame, in + i, frame);
            memcpy(out + 2 * frame, in + i + frame, frame);
        }
        return 3 * (length / 2);
    }
    memcpy(slot, in, (size_t)length);
    return length;
}

// The fast conversions against the plain one over random chunks: lengths
// from none to past a full slot (whole frames or not), input at every
// offset from a word, both channel modes, every kind of rate, and slots
// round the ring. The whole ring is compared, so bytes written past the
// converted frames, or into another slot, show.
TEST_F(Sound, ConversionsMatchThePlainFrameByFrameOnes)
{
    std::mt19937 random(2024);
    std::vector<uint8_t> want((size_t)WIZ_PCM_SLOTS * WIZ_PCM_SLOT_BYTES);
    alignas(8) static uint8_t input[WIZ_PCM_SLOT_BYTES + 64];
    const int edge_lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 31, 32, 33, 48, 63, 64, 65, 95, 96, 97,
                                2939, 2940, 2941, 3919, 3920, 3921, 5879, 5880, 5881, 7000};
    for (int rate : {11025, 15000, 22050, 44100})
        for (int stereo : {0, 1})
            for (int trial = 0; trial < 120; trial++) {
                wiz_pcm_rate = rate;
                wiz_pcm_stereo = stereo;
                int length = trial < (int)(sizeof edge_lengths / sizeof edge_lengths[0])
                                 ? edge_lengths[trial]
                                 : (int)(random() % (WIZ_PCM_SLOT_BYTES + 1));
                int offset = (int)(random() % 8);
                for (uint8_t &b : input)
                    b = (uint8_t)random();
                int producer = (int)(random() % WIZ_PCM_SLOTS);
                for (size_t i = 0; i < want.size(); i++)
                    want[i] = (uint8_t)(i * 29 + trial);
                memcpy(wiz_pcm_ring, want.data(), want.size());
                wiz_pcm_producer_slot.store(producer);
                int target = (producer + 1) % WIZ_PCM_SLOTS;

                int converted = plain_conversion(&want[(size_t)target * WIZ_PCM_SLOT_BYTES], input + offset, length,
                                                 rate, stereo ? 4 : 2);
                wiz_pcm_queue(input + offset, length);

                ASSERT_EQ(wiz_pcm_producer_slot.load(), target);
                ASSERT_EQ(wiz_pcm_chunk_length.load(), converted)
                    << rate << (stereo ? " stereo" : " mono") << ", " << length << " bytes from offset " << offset;
                ASSERT_EQ(memcmp(wiz_pcm_ring, want.data(), want.size()), 0)
                    << rate << (stereo ? " stereo" : " mono") << ", " << length << " bytes from offset " << offset;
            }
}

TEST_F(Sound, ProducerSlotCountsModulo16)
{
    for (int chunk = 1; chunk <= 17; chunk++) {
        std::vector<int16_t> in = numbered_chunk(chunk, 4);
        wiz_pcm_queue(in.data(), 8);
        EXPECT_EQ(wiz_pcm_producer_slot.load(), chunk % 16) << chunk;
    }
    EXPECT_EQ(slot_samples(15, 8), numbered_chunk(15, 4));
    EXPECT_EQ(slot_samples(0, 8), numbered_chunk(16, 4));
    EXPECT_EQ(slot_samples(1, 8), numbered_chunk(17, 4));
}

// ---- Device set-up ---------------------------------------------------------

TEST_F(Sound, StartSetsTheDeviceAndPlaysSilenceFromSlotZero)
{
    memset(wiz_pcm_ring, 0x55, sizeof wiz_pcm_ring);  // start clears the ring
    sim::hold_syncs(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // 22050 / 30 = 735 bytes, cut to whole 2-byte frames.
    EXPECT_EQ(wiz_pcm_chunk_length.load(), 734);
    EXPECT_EQ(wiz_pcm_producer_slot.load(), 0);
    EXPECT_EQ(sim::write_sizes(), std::vector<size_t>{734});
    EXPECT_EQ(sim::played(), std::vector<uint8_t>(734, 0));
    sim::DspSettings settings = sim::dsp_settings();
    EXPECT_EQ(settings.channels, 1);
    EXPECT_EQ(settings.rate, 22050);
    EXPECT_EQ(settings.format, AFMT_S16_LE);
    stop();

    std::vector<sim::Request> stereo = dsp_requests(SNDCTL_DSP_STEREO);
    std::vector<sim::Request> speed = dsp_requests(SNDCTL_DSP_SPEED);
    ASSERT_EQ(stereo.size(), 1u);
    ASSERT_EQ(speed.size(), 1u);
    EXPECT_EQ(stereo[0].words, std::vector<int32_t>{0});
    EXPECT_EQ(speed[0].words, std::vector<int32_t>{22050});
    // Channels before rate, and the syncs only after both.
    std::vector<unsigned long> order;
    for (const sim::Request &r : sim::requests())
        if (r.device == "/dev/dsp")
            order.push_back(r.request);
    ASSERT_GE(order.size(), 4u);  // set format, stereo, speed, at least one sync
    EXPECT_EQ(order[1], (unsigned long)SNDCTL_DSP_STEREO);
    EXPECT_EQ(order[2], (unsigned long)SNDCTL_DSP_SPEED);
    for (size_t i = 3; i < order.size(); i++)
        EXPECT_EQ(order[i], (unsigned long)SNDCTL_DSP_SYNC);
}

TEST_F(Sound, StartRaisesLowRatesAndSetsChannelsFromTheSettings)
{
    struct { int rate, stereo, requested, chunk; } cases[] = {
        {11025, 0, 22050, 366}, {15000, 1, 22050, 500}, {44100, 1, 44100, 1468}, {44100, 0, 44100, 1470},
        {8000, 0, 22050, 266}, {8000, 1, 22050, 264}, {22050, 1, 22050, 732}};
    for (auto c : cases) {
        sim::reset();
        wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
        wiz_pcm_rate = c.rate;
        wiz_pcm_stereo = c.stereo;
        sim::hold_syncs(true);
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(sim::wait_for_syncs(1, patience));
        EXPECT_EQ(wiz_pcm_chunk_length.load(), c.chunk) << c.rate;
        stop();
        EXPECT_EQ(dsp_requests(SNDCTL_DSP_SPEED).at(0).words, std::vector<int32_t>{c.requested}) << c.rate;
        EXPECT_EQ(dsp_requests(SNDCTL_DSP_STEREO).at(0).words, std::vector<int32_t>{c.stereo}) << c.rate;
        EXPECT_EQ(wiz_pcm_rate, c.rate);
    }
}

TEST_F(Sound, DspSpeedAndStereoTalkToTheDeviceOnly)
{
    wiz_dsp_speed(8000);
    wiz_dsp_speed(44100);
    wiz_dsp_stereo(1);
    std::vector<sim::Request> speed = dsp_requests(SNDCTL_DSP_SPEED);
    ASSERT_EQ(speed.size(), 2u);
    EXPECT_EQ(speed[0].words, std::vector<int32_t>{22050});
    EXPECT_EQ(speed[1].words, std::vector<int32_t>{44100});
    EXPECT_EQ(dsp_requests(SNDCTL_DSP_STEREO).at(0).words, std::vector<int32_t>{1});
    EXPECT_EQ(wiz_pcm_rate, 22050);
    EXPECT_EQ(wiz_pcm_stereo, 0);
}

TEST_F(Sound, FailedRequestsPrintTheirMessages)
{
    sys_close(wiz_fds[WIZ_FD_DSP]);
    wiz_fds[WIZ_FD_DSP] = -1;
    testing::internal::CaptureStdout();
    wiz_dsp_stereo(0);
    wiz_dsp_speed(22050);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in SNDCTL_DSP_STEREO\nError in SNDCTL_DSP_SPEED\n");
}

TEST_F(Sound, WithoutADeviceTheStreamStartsAndStopsAllTheSame)
{
    sim::set_device_present("/dev/dsp", false);
    sys_close(wiz_fds[WIZ_FD_DSP]);
    wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
    ASSERT_EQ(wiz_fds[WIZ_FD_DSP], -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(start(), 0);
    std::vector<int16_t> in = numbered_chunk(3, 100);
    wiz_pcm_queue(in.data(), 200);
    stop();  // the thread loops without blocking; it still sees the flag
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in SNDCTL_DSP_STEREO\nError in SNDCTL_DSP_SPEED\n");
    EXPECT_EQ(sim::played_bytes(), 0u);
}

// ---- The thread's way through the ring -------------------------------------

TEST_F(Sound, PlaysEachChunkOnceInOrderRoundTheRingThenRepeatsTheNewest)
{
    const size_t samples = 735;  // 1,470 bytes
    const int chunks = 40;       // more than twice round the ring
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));  // the silent pass of slot 0

    int queued = 0;
    for (int played = 1; played <= chunks; played++) {
        // Stay up to 12 slots ahead: fewer than 16, as a caller must.
        while (queued < chunks && queued < played + 11) {
            queued++;
            std::vector<int16_t> in = numbered_chunk(queued, samples);
            wiz_pcm_queue(in.data(), (int)(samples * 2));
            ASSERT_EQ(wiz_pcm_producer_slot.load(), queued % 16);
        }
        next_pass();
        ASSERT_EQ(last_write(), numbered_chunk(played, samples)) << "pass " << played;
    }
    for (int again = 0; again < 3; again++) {
        next_pass();
        ASSERT_EQ(last_write(), numbered_chunk(chunks, samples)) << "repeat " << again;
    }
    std::vector<size_t> sizes = sim::write_sizes();
    EXPECT_EQ(sizes.front(), 734u);
    EXPECT_EQ(sizes.size(), 1u + chunks + 3);
}

TEST_F(Sound, MovesToTheQueuedSlotAfterTheCurrentPass)
{
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    std::vector<int16_t> in = numbered_chunk(9, 735);
    wiz_pcm_queue(in.data(), 1470);
    // The pass of slot 0 is not cut short by the queue.
    EXPECT_EQ(sim::write_sizes(), std::vector<size_t>{734});
    next_pass();
    EXPECT_EQ(last_write(), in);
    next_pass();
    EXPECT_EQ(last_write(), in);  // nothing new: slot 1 again
}

TEST_F(Sound, ChunkLengthIsReadForEveryPassAndAppliesToEverySlot)
{
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    std::vector<int16_t> a = numbered_chunk(1, 735);
    std::vector<int16_t> b = numbered_chunk(2, 1470);
    wiz_pcm_queue(a.data(), 1470);
    wiz_pcm_queue(b.data(), 2940);
    EXPECT_EQ(wiz_pcm_chunk_length.load(), 2940);
    next_pass();
    // Slot 1 is played with the newest chunk's length: chunk a, then the
    // slot's cleared remainder.
    std::vector<int16_t> expected = a;
    expected.resize(1470, 0);
    EXPECT_EQ(last_write(), expected);
    next_pass();
    EXPECT_EQ(last_write(), b);
}

TEST_F(Sound, ClearSilencesARunningStreamInWholeFramesOfAThirtiethSecond)
{
    wiz_pcm_rate = 15000;
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    EXPECT_EQ(sim::write_sizes().back(), 500u);
    std::vector<int16_t> in = numbered_chunk(4, 400);
    wiz_pcm_queue(in.data(), 800);
    next_pass();
    EXPECT_EQ(last_write(), numbered_chunk(4, 600));

    // The thread is held in its sync, so the ring can be cleared under it.
    wiz_pcm_clear();
    EXPECT_EQ(wiz_pcm_chunk_length.load(), 500);
    EXPECT_EQ(wiz_pcm_producer_slot.load(), 1);
    for (int slot = 0; slot < WIZ_PCM_SLOTS; slot++)
        for (int i = 0; i < WIZ_PCM_SLOT_BYTES; i++)
            ASSERT_EQ(wiz_pcm_ring[slot][i], 0) << slot << " " << i;
    next_pass();
    EXPECT_EQ(last_write(), std::vector<int16_t>(250, 0));
}

TEST_F(Sound, StopEndsTheThreadAfterItsPassAndClearsTheRing)
{
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    std::vector<int16_t> in = numbered_chunk(6, 735);
    wiz_pcm_queue(in.data(), 1470);
    uint32_t before = sim::clock_now();

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        wiz_pcm_stop();
        stopped = true;
    });
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (wiz_pcm_stop_flag.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(wiz_pcm_stop_flag.load(), 1);
    // The thread is still in its pass: stop waits for it to end.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(stopped.load());
    sim::release_syncs(1);
    stopper.join();
    started = false;

    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(sim::syncs_begun(), 1u);  // no pass after the one it was in
    EXPECT_EQ(sim::write_sizes().size(), 1u);
    EXPECT_GE(sim::clock_now() - before, 500u);
    EXPECT_EQ(wiz_pcm_chunk_length.load(), 734);
    for (int slot = 0; slot < WIZ_PCM_SLOTS; slot++)
        for (int i = 0; i < WIZ_PCM_SLOT_BYTES; i++)
            ASSERT_EQ(wiz_pcm_ring[slot][i], 0) << slot << " " << i;
}

TEST_F(Sound, StartsAgainAfterAStop)
{
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    std::vector<int16_t> in = numbered_chunk(2, 735);
    wiz_pcm_queue(in.data(), 1470);
    stop();
    EXPECT_EQ(wiz_pcm_stop_flag.load(), 1);

    uint64_t begun = sim::syncs_begun();
    sim::hold_syncs(true);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(wiz_pcm_stop_flag.load(), 0);
    EXPECT_EQ(wiz_pcm_producer_slot.load(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(begun + 1, patience));
    EXPECT_EQ(last_write(), std::vector<int16_t>(367, 0));
    EXPECT_EQ(sim::write_sizes().back(), 734u);
}

// ---- Free running, as a program streams: paced by the device -------------

TEST_F(Sound, StreamsInOrderWhenPacedByTheDevice)
{
    const size_t samples = 147;  // 294 bytes, 6.7 ms at 22050 Hz
    const int chunks = 48;
    ASSERT_EQ(start(), 0);
    // The thread takes its first slot when it begins: chunks queued before
    // that would be passed over, so let it begin first.
    ASSERT_TRUE(sim::wait_for_syncs(1, patience));
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (int queued = 1; queued <= chunks; queued++) {
        // Never more than 8 slots ahead of what the thread has written.
        while ((int)sim::write_sizes().size() < queued - 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::vector<int16_t> in = numbered_chunk(queued, samples);
        wiz_pcm_queue(in.data(), (int)(samples * 2));
    }
    // The last chunk is heard at least once more after it was queued.
    size_t total_after_queue = sim::played_bytes() + 10 * 294;
    ASSERT_TRUE(sim::wait_for_played(total_after_queue, patience));
    stop();

    // Pass by pass: silence first, then every chunk whole and in order, none
    // skipped; a chunk may repeat while the next is not there yet.
    std::vector<uint8_t> bytes = sim::played();
    std::vector<size_t> sizes = sim::write_sizes();
    size_t at = 0;
    int expected = 1;
    for (size_t pass = 0; pass < sizes.size(); at += sizes[pass], pass++) {
        std::vector<int16_t> heard = samples_of(bytes.data() + at, sizes[pass]);
        if (expected == 1 && heard == std::vector<int16_t>(heard.size(), 0))
            continue;
        ASSERT_EQ(sizes[pass], samples * 2) << "pass " << pass;
        int number = heard[0];
        ASSERT_EQ(heard, numbered_chunk(number, samples)) << "pass " << pass;
        ASSERT_TRUE(number == expected || number == expected - 1) << "chunk " << number << " after " << expected - 1;
        if (number == expected)
            expected++;
    }
    EXPECT_EQ(expected, chunks + 1);
}

// ---- As a program streams on the simulator with --fast ----------------------

// The thread's writes, pass by pass, and when the stream began and its
// first chunk was queued.
struct Stream {
    std::vector<size_t> sizes;
    std::vector<uint8_t> bytes;
    uint32_t started;
    uint32_t first_queued;
};

// A program streams numbered chunks of a tenth of a second at 22050 Hz, as
// melody does: it lets the thread begin, then keeps one chunk ahead of it,
// waiting on the clock, which every reading moves a millisecond (--fast),
// and ends on two chunks of silence. The waits take no wall time, thousands
// of times faster than the thread could keep up unless the device holds
// time for it.
Stream stream_on_a_fast_clock(int chunks)
{
    const uint32_t step = 1000, chunk_ticks = 100000;
    const size_t samples = 2205;
    reset_system_for_tests();
    wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
    int format = AFMT_S16_LE;
    sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SETFMT, &format);
    sim::set_clock_auto_step(step);

    Stream stream;
    stream.started = sim::clock_now();
    EXPECT_EQ(wiz_pcm_start(), 0);
    wiz_delay_ticks(chunk_ticks);
    uint32_t due = (uint32_t)wiz_ticks();
    stream.first_queued = due + step;   // the reading moved the clock on
    for (int n = 1; n <= chunks + 2; n++) {
        std::vector<int16_t> chunk = numbered_chunk(n <= chunks ? n : 0, samples);
        wiz_pcm_queue(chunk.data(), (int)(samples * 2));
        while ((int32_t)((uint32_t)wiz_ticks() - due) < 0)
            wiz_spin(1024);
        due += chunk_ticks;
    }
    wiz_pcm_stop();
    stream.sizes = sim::write_sizes();
    stream.bytes = sim::played();
    return stream;
}

TEST_F(Sound, UnderAFastVirtualClockEveryChunkPlaysOnceInOrderAndEveryRunAlike)
{
    const int chunks = 20;   // round the ring and on
    const size_t silence_bytes = 734, chunk_bytes = 4410;
    // The thread's silence at the start: passes of 367 frames from the
    // moment it started, as on the handheld, until the first that ends once
    // the first chunk is queued.
    const uint32_t silence_ticks = 367 * 1000000 / 22050;

    const Stream first = stream_on_a_fast_clock(chunks);
    const uint32_t wait = first.first_queued - first.started;
    const int silent_passes = (int)((wait + silence_ticks - 1) / silence_ticks);
    // Each pass as what it played: -1 the start's silence, else the chunk's
    // number (0 for the silence queued after the last).
    std::vector<int> heard;
    size_t at = 0;
    for (size_t size : first.sizes) {
        std::vector<int16_t> pass = samples_of(first.bytes.data() + at, size);
        at += size;
        bool whole = !pass.empty() && std::all_of(pass.begin(), pass.end(), [&](int16_t s) { return s == pass[0]; });
        if (whole && size == silence_bytes && pass[0] == 0)
            heard.push_back(-1);
        else if (whole && size == chunk_bytes)
            heard.push_back(pass[0]);
        else
            ADD_FAILURE() << "pass " << heard.size() << ": " << size << " bytes, not one chunk";
    }
    std::vector<int> expected(silent_passes, -1);
    for (int n = 1; n <= chunks; n++)
        expected.push_back(n);
    ASSERT_GT(heard.size(), expected.size());
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + (long)expected.size()), expected);
    for (size_t pass = expected.size(); pass < heard.size(); pass++)
        EXPECT_EQ(heard[pass], 0) << "pass " << pass << " after the last chunk";

    for (int run = 2; run <= 3; run++) {
        const Stream again = stream_on_a_fast_clock(chunks);
        EXPECT_EQ(again.sizes, first.sizes) << "run " << run;
        EXPECT_TRUE(again.bytes == first.bytes) << "run " << run;
    }
}

}  // namespace
