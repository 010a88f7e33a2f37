// The virtual clock in step with the threads beside the one that moves it:
// the program's time stops where the sound written so far ends until the
// writer writes again, a thread started begins before time moves on, and
// neither ever holds time up for good.
//
// The device's default settings play a byte in 125 us (8000 Hz, 8-bit
// mono). Where a test shows that the clock did not wait, the sound written
// would have held it far longer (a minute) than the test waits (20 s).
#include <fcntl.h>
#include <pthread.h>
#include <sys/soundcard.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "platform/sys.h"

namespace {

using namespace std::chrono_literals;
const auto patience = 20s;

const uint32_t second = 1000000;

class SoundClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::set_clock_auto_step(0);
        dsp = sys_open("/dev/dsp", O_WRONLY);
        ASSERT_GE(dsp, 0);
    }
    void TearDown() override
    {
        sys_close(dsp);
        sim::reset();
    }

    // Sound of this many seconds at the device's default settings.
    void write_seconds(double seconds)
    {
        std::vector<uint8_t> bytes((size_t)(seconds * 8000), 0x80);
        ASSERT_EQ(sys_write(dsp, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void sync() { sys_ioctl(dsp, SNDCTL_DSP_SYNC, nullptr); }

    // Moves the clock on another thread; done within the test's patience.
    static bool step_done(std::future<void> &step) { return step.wait_for(patience) == std::future_status::ready; }
    static std::future<void> step_async(uint32_t ticks)
    {
        return std::async(std::launch::async, [ticks] { sim::step_clock(ticks); });
    }

    int dsp = -1;
};

// A thread that writes sound once, then stays until released (or ends at
// once): a sound thread that stalls, or has stopped.
class Writer {
public:
    Writer(int dsp, double seconds, bool stays) : thread([this, dsp, seconds, stays] {
        std::vector<uint8_t> bytes((size_t)(seconds * 8000), 0x80);
        sys_write(dsp, bytes.data(), bytes.size());
        written.set_value();
        if (stays)
            release.get_future().wait();
    })
    {
        written_future.wait();
    }
    ~Writer() { end(); }
    void end()
    {
        if (!thread.joinable())
            return;
        if (!released) {
            released = true;
            release.set_value();
        }
        thread.join();
    }

private:
    std::promise<void> written, release;
    std::future<void> written_future = written.get_future();
    bool released = false;
    std::thread thread;
};

TEST_F(SoundClock, TimeStopsWhereTheSoundEndsUntilTheWriterWritesAgain)
{
    // The writer gives the device ten seconds at a time and syncs; the
    // program moves the clock 25 s in one go.
    std::promise<void> first_written;
    std::vector<uint32_t> synced_at;
    std::thread writer([&] {
        write_seconds(10);
        first_written.set_value();
        for (int pass = 0; pass < 2; pass++) {
            sync();
            synced_at.push_back(sim::clock_now());
            write_seconds(10);
        }
    });
    first_written.get_future().wait();
    std::future<void> step = step_async(25 * second);
    writer.join();
    ASSERT_TRUE(step_done(step));
    // Each sync ended where the sound it waited for ended, with the
    // program's time standing there: the next write came before it moved on.
    EXPECT_EQ(synced_at, (std::vector<uint32_t>{10 * second, 20 * second}));
    EXPECT_EQ(sim::clock_now(), 25 * second);
    EXPECT_EQ(sim::played_bytes(), 3u * 10 * 8000);
}

TEST_F(SoundClock, NoWaitWhereNobodyElseHoldsTime)
{
    struct Case {
        const char *name;
        bool gated;   // else the thread that wrote moves the clock itself
    };
    for (const Case c : {Case{"its own writes", false}, Case{"gated syncs", true}}) {
        sim::reset();
        sim::set_clock_auto_step(0);
        dsp = sys_open("/dev/dsp", O_WRONLY);
        sim::hold_syncs(c.gated);
        std::future<void> step;
        if (c.gated) {
            Writer writer(dsp, 60, true);
            step = step_async(90 * second);
            EXPECT_TRUE(step_done(step)) << c.name;
        } else {
            step = std::async(std::launch::async, [this] {
                write_seconds(60);
                sim::step_clock(90 * second);
            });
            EXPECT_TRUE(step_done(step)) << c.name;
        }
        step.wait();
        EXPECT_EQ(sim::clock_now(), 90 * second) << c.name;
        sim::hold_syncs(false);
        sys_close(dsp);
    }
}

// The moves wait where the sound ends (a minute in), and are still waiting.
void expect_waiting_at_a_minute(std::future<void> &step)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (sim::clock_now() != 60 * second && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sim::clock_now(), 60 * second);
    ASSERT_NE(step.wait_for(0s), std::future_status::ready);
}

TEST_F(SoundClock, AWriterThatEndsLetsTimeRunOn)
{
    Writer writer(dsp, 60, true);
    std::future<void> step = step_async(90 * second);
    expect_waiting_at_a_minute(step);
    writer.end();
    EXPECT_TRUE(step_done(step));
    EXPECT_EQ(sim::clock_now(), 90 * second);
}

TEST_F(SoundClock, AWriterThatStallsHoldsTimeUpOnlyForAWhile)
{
    // A tenth of a second written, and no more: the program's time waits
    // for a while at its end, then runs on, also past later stops.
    Writer writer(dsp, 0.1, true);
    std::future<void> step = step_async(second);
    EXPECT_TRUE(step_done(step));
    EXPECT_EQ(sim::clock_now(), second);
    sim::step_clock(second);
    EXPECT_EQ(sim::clock_now(), 2 * second);
}

// ---- Threads started ---------------------------------------------------------

struct Started {
    std::atomic<uint32_t> seen{UINT32_MAX};
    std::atomic<bool> released{false};
    int dsp;
    int what;   // 0 writes at once, 1 ends at once, 2 waits to be released
};

void *started_thread(void *argument)
{
    Started *s = static_cast<Started *>(argument);
    s->seen = sim::clock_now();
    if (s->what == 0) {
        std::vector<uint8_t> bytes(800, 0x80);
        sys_write(s->dsp, bytes.data(), bytes.size());
    }
    while (s->what == 2 && !s->released)
        std::this_thread::sleep_for(1ms);
    return nullptr;
}

TEST_F(SoundClock, AThreadStartedBeginsBeforeTimeMovesOn)
{
    // The thread's first call on the handheld, a write, comes before the
    // starting thread's next move of the clock, whenever the desktop runs it.
    for (int run = 0; run < 20; run++) {
        sim::set_clock(0);
        Started s;
        s.dsp = dsp;
        s.what = 0;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, started_thread, &s), 0);
        sim::step_clock(5000);
        EXPECT_EQ(s.seen.load(), 0u) << "run " << run;
        pthread_join(thread, nullptr);
        EXPECT_EQ(sim::clock_now(), 5000u);
    }
}

TEST_F(SoundClock, AThreadThatNeverCallsTheHandheldHoldsTimeUpOnlyForAWhile)
{
    for (int what : {1, 2}) {
        Started s;
        s.dsp = dsp;
        s.what = what;
        uint32_t before = sim::clock_now();
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, started_thread, &s), 0);
        std::future<void> step = step_async(1000);
        EXPECT_TRUE(step_done(step)) << what;
        EXPECT_EQ(sim::clock_now(), before + 1000) << what;
        s.released = true;
        pthread_join(thread, nullptr);
    }
}

TEST_F(SoundClock, AResetEndsEveryWait)
{
    Writer writer(dsp, 60, true);
    std::future<void> step = step_async(90 * second);
    expect_waiting_at_a_minute(step);
    sim::reset();
    // The move gives up: the rest of it never reaches the new clock.
    EXPECT_TRUE(step_done(step));
    EXPECT_EQ(sim::clock_now(), 0u);
    writer.end();
    dsp = sys_open("/dev/dsp", O_WRONLY);
}

}  // namespace
