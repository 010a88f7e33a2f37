// The two orders the sound stream's threads rely on, seen as they happen:
// wiz_pcm_queue fills the slot, then publishes the producer slot, then the
// chunk length; and the sound thread starts at the producer slot as it finds
// it, not at slot 0.
#include <fcntl.h>
#include <string.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "device/sound.h"
#include "device/wiz.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"
#include "tests/support/code_watch.h"
#include "tests/support/fresh_handheld.h"

// The stream's ring and shared words (device/sound.h).
using namespace wiz_internal;

namespace {

using namespace std::chrono_literals;

class SoundOrder : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
        ASSERT_GE(wiz_fds[WIZ_FD_DSP], 0);
    }

    void TearDown() override
    {
        sim::set_before_thread_start(nullptr);
        sim::hold_syncs(false);
        if (started)
            wiz_pcm_stop();
        FreshHandheld::TearDown();
    }

    bool started = false;
};

// ---- What the other side sees at each store --------------------------------

TEST_F(SoundOrder, QueueFillsTheSlotThenPublishesTheSlotThenTheLength)
{
    std::string how;
    if (!code_watch_usable(&how))
        GTEST_SKIP() << how;
    std::cout << "(" << how << ")\n";
    // Values unlike the ones the queue stores, so that every store shows.
    wiz_pcm_producer_slot.store(6);
    wiz_pcm_chunk_length.store(1234);
    const std::vector<uint8_t> chunk(96, 0x5A);
    const int slot = 7;

    // At each store to the producer slot or the chunk length: both words, and
    // the slot's first bytes.
    const std::vector<StoreSeen> stores =
        stores_seen([&chunk] { wiz_pcm_queue(chunk.data(), (int)chunk.size()); },
                    {&wiz_pcm_producer_slot, &wiz_pcm_chunk_length},
                    {{&wiz_pcm_producer_slot, 4}, {&wiz_pcm_chunk_length, 4}, {wiz_pcm_ring[slot], chunk.size()}});
    struct Seen {
        int producer_slot, chunk_length;
        bool slot_filled;
    };
    std::vector<Seen> seen;
    for (const StoreSeen &store : stores) {
        Seen s;
        memcpy(&s.producer_slot, store.bytes.data(), 4);
        memcpy(&s.chunk_length, store.bytes.data() + 4, 4);
        s.slot_filled = memcmp(store.bytes.data() + 8, chunk.data(), chunk.size()) == 0;
        seen.push_back(s);
    }

    // The first store published the slot, already filled, with the length
    // still the old one; the second published the length.
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].word, 0u);
    EXPECT_EQ(seen[0].producer_slot, slot);
    EXPECT_EQ(seen[0].chunk_length, 1234);
    EXPECT_TRUE(seen[0].slot_filled);
    EXPECT_EQ(stores[1].word, 1u);
    EXPECT_EQ(seen[1].producer_slot, slot);
    EXPECT_EQ(seen[1].chunk_length, 96);
}

// ---- Where the thread starts ------------------------------------------------

std::vector<int16_t> numbered(int number, size_t samples) { return std::vector<int16_t>(samples, (int16_t)number); }

TEST_F(SoundOrder, TheThreadStartsAtTheProducerSlotItFinds)
{
    // A chunk queued after start has reset the stream but before the thread
    // runs: the producer slot is 1 when the thread takes its first slot.
    sim::set_before_thread_start([] {
        std::vector<int16_t> chunk = numbered(9, 400);
        wiz_pcm_queue(chunk.data(), 800);
    });
    sim::hold_syncs(true);
    started = true;
    ASSERT_EQ(wiz_pcm_start(), 0);
    ASSERT_TRUE(sim::wait_for_syncs(1, 20s));
    ASSERT_EQ(sim::write_sizes(), std::vector<size_t>{800});
    std::vector<uint8_t> played = sim::played();
    std::vector<int16_t> first(400);
    memcpy(first.data(), played.data(), 800);
    EXPECT_EQ(first, numbered(9, 400));   // slot 1's chunk, not slot 0's silence
}

}  // namespace
