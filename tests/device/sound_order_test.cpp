// The two orders the sound stream's threads rely on, seen as they happen:
// wiz_pcm_queue fills the slot, then publishes the producer slot, then the
// chunk length; and the sound thread starts at the producer slot as it finds
// it, not at slot 0.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/sound.h"
#include "device/wiz.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"
#include "tests/support/perf_events.h"

// The stream's ring and shared words (device/sound.h).
using namespace wiz_internal;

// device_tests is linked with --wrap=pthread_create: the stream's thread is
// created through here, and a test can act just before it starts.
extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                                     void *argument);

namespace {

void (*before_thread_start)();

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                                     void *argument)
{
    void (*hook)() = before_thread_start;
    before_thread_start = nullptr;
    if (hook != nullptr)
        hook();
    return __real_pthread_create(thread, attributes, start, argument);
}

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
        before_thread_start = nullptr;
        sim::hold_syncs(false);
        if (started)
            wiz_pcm_stop();
        FreshHandheld::TearDown();
    }

    bool started = false;
};

// ---- What the other side sees at each store --------------------------------

struct Seen {
    int producer_slot;
    int chunk_length;
    bool slot_filled;
};

Seen seen[4];
volatile sig_atomic_t stores_seen;
const uint8_t *expected_slot_bytes;
int expected_slot;
size_t expected_bytes;

// The handler reads memory as the processor holds it, past the thread
// sanitizer: that makes an atomic store inside its own runtime, holding a
// lock that an instrumented read of the same word would wait for here.
#define UNINSTRUMENTED __attribute__((no_sanitize("thread")))

UNINSTRUMENTED int word_at(const void *address) { return *(const volatile int *)address; }

UNINSTRUMENTED bool bytes_equal(const uint8_t *a, const uint8_t *b, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (((const volatile uint8_t *)a)[i] != b[i])
            return false;
    return true;
}

UNINSTRUMENTED void on_store(int, siginfo_t *, void *)
{
    int n = stores_seen;
    if (n >= 4)
        return;
    seen[n].producer_slot = word_at(&wiz_pcm_producer_slot);
    seen[n].chunk_length = word_at(&wiz_pcm_chunk_length);
    seen[n].slot_filled = bytes_equal(wiz_pcm_ring[expected_slot], expected_slot_bytes, expected_bytes);
    stores_seen = n + 1;
}

TEST_F(SoundOrder, QueueFillsTheSlotThenPublishesTheSlotThenTheLength)
{
    std::string why;
    if (!perf_events_usable(&why))
        GTEST_SKIP() << why;
    wiz_pcm_producer_slot.store(6);
    wiz_pcm_chunk_length.store(1234);
    const std::vector<uint8_t> chunk(96, 0x5A);
    expected_slot_bytes = chunk.data();
    expected_slot = 7;
    expected_bytes = chunk.size();
    stores_seen = 0;

    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_store;
    action.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGTRAP, &action, &previous), 0);
    int slot_watch = open_write_watchpoint(&wiz_pcm_producer_slot);
    int length_watch = open_write_watchpoint(&wiz_pcm_chunk_length);
    if (slot_watch < 0 || length_watch < 0) {
        int error = errno;
        close(slot_watch);
        close(length_watch);
        sigaction(SIGTRAP, &previous, nullptr);
        GTEST_SKIP() << "no hardware watchpoints here: " << strerror(error);
    }
    wiz_pcm_queue(chunk.data(), (int)chunk.size());
    close(slot_watch);
    close(length_watch);
    sigaction(SIGTRAP, &previous, nullptr);

    // The first store published the slot, already filled, with the length
    // still the old one; the second published the length.
    ASSERT_EQ(stores_seen, 2);
    EXPECT_EQ(seen[0].producer_slot, 7);
    EXPECT_EQ(seen[0].chunk_length, 1234);
    EXPECT_TRUE(seen[0].slot_filled);
    EXPECT_EQ(seen[1].producer_slot, 7);
    EXPECT_EQ(seen[1].chunk_length, 96);
}

// ---- Where the thread starts ------------------------------------------------

std::vector<int16_t> numbered(int number, size_t samples) { return std::vector<int16_t>(samples, (int16_t)number); }

TEST_F(SoundOrder, TheThreadStartsAtTheProducerSlotItFinds)
{
    // A chunk queued after start has reset the stream but before the thread
    // runs: the producer slot is 1 when the thread takes its first slot.
    before_thread_start = [] {
        std::vector<int16_t> chunk = numbered(9, 400);
        wiz_pcm_queue(chunk.data(), 800);
    };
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
