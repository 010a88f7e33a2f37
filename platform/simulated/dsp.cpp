// Simulated /dev/dsp. It takes the format, channel and rate requests as
// asked, keeps every byte written, and plays in time: a sync returns once
// the bytes written so far have played at the settings in force.
//
// With the real clock that is real time. With the virtual clock it is
// virtual time, which the device holds in step with what it plays: the
// clock stops for the program at the end of what was written until the
// writer writes again (clock.cpp), and the sync returns once the program's
// time has come there, waiting to move on. It never waits longer than the
// same span of real time; if nobody moved the clock by then, it moves it
// there itself. So the sound thread neither spins nor stalls a program
// whose other thread is not advancing the clock (one that waits for the
// sound thread to end, say), and a program whose waits take no time still
// hears every chunk it queues, in time.
//
// Faked: there is no mixing, no fragment or buffer size, and a write never
// blocks; only the sync waits.
//
// The device keeps a lock of its own, not the model's: a sync waits on it
// for a released pass. It never calls into the model while it holds it (its
// waits and its writes tell the tick source without it), and the model only
// takes it to reset the device.
#include "platform/simulated/dsp.h"

#include <errno.h>
#include <string.h>
#include <sys/soundcard.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/simulated/sound.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex lock;
std::condition_variable changed;
std::vector<uint8_t> bytes;
std::vector<size_t> writes;
int format = AFMT_U8;
int stereo;
int rate = 8000;
// Tick at which everything written so far has played.
uint32_t play_end;
bool play_end_set;
uint64_t syncs;
bool held;
unsigned released;

// Play time of count bytes in ticks (microseconds), at the settings now.
uint32_t play_ticks(size_t count)
{
    uint64_t frame = (uint64_t)oss_sample_bytes(format) * (stereo ? 2 : 1);
    uint64_t frames = count / frame;
    uint64_t hz = rate > 0 ? (uint64_t)rate : 1;
    return (uint32_t)(frames * 1000000 / hz);
}

bool reached(uint32_t now, uint32_t end) { return (int32_t)(now - end) >= 0; }

// Waits, without the lock, until the samples up to end have played.
void wait_until(uint32_t end)
{
    uint32_t now = clock_now();
    uint32_t remaining = reached(now, end) ? 0 : end - now;
    if (!clock_is_virtual()) {
        std::this_thread::sleep_for(std::chrono::microseconds(remaining));
        return;
    }
    if (!clock_wait_for_sound(end, Clock::now() + std::chrono::microseconds(remaining)))
        clock_catch_up(end);
}

int sync_device()
{
    std::unique_lock<std::mutex> guard(lock);
    syncs++;
    changed.notify_all();
    if (held) {
        changed.wait(guard, [] { return !held || released > 0; });
        if (held)
            released--;
        return 0;
    }
    if (!play_end_set)
        return 0;
    uint32_t end = play_end;
    guard.unlock();
    wait_until(end);
    return 0;
}

}  // namespace

void dsp_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    bytes.clear();
    writes.clear();
    format = AFMT_U8;
    stereo = 0;
    rate = 8000;
    play_end_set = false;
    syncs = 0;
    held = false;
    released = 0;
    changed.notify_all();
}

int dsp_ioctl(unsigned long request, void *arg)
{
    if (request == SNDCTL_DSP_SYNC)
        return sync_device();
    std::lock_guard<std::mutex> guard(lock);
    int value = 0;
    if (arg != nullptr)
        memcpy(&value, arg, sizeof value);
    switch (request) {
    case SNDCTL_DSP_SETFMT:
        format = value;
        return 0;
    case SNDCTL_DSP_STEREO:
        stereo = value;
        return 0;
    case SNDCTL_DSP_SPEED:
        rate = value;
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t dsp_write(const void *buffer, size_t count)
{
    uint32_t now = clock_now();
    uint32_t end, ticks;
    bool gated;
    {
        std::lock_guard<std::mutex> guard(lock);
        const uint8_t *in = (const uint8_t *)buffer;
        bytes.insert(bytes.end(), in, in + count);
        writes.push_back(count);
        // Samples start playing when written, or when those before them end.
        uint32_t start = play_end_set && !reached(now, play_end) ? play_end : now;
        ticks = play_ticks(count);
        play_end = start + ticks;
        play_end_set = true;
        end = play_end;
        gated = held;
        changed.notify_all();
    }
    // Gated syncs do not wait for play time, so the clock does not either.
    clock_sound_given(end, ticks, !gated);
    return (ssize_t)count;
}

std::vector<uint8_t> played()
{
    std::lock_guard<std::mutex> guard(lock);
    return bytes;
}

size_t played_bytes()
{
    std::lock_guard<std::mutex> guard(lock);
    return bytes.size();
}

std::vector<size_t> write_sizes()
{
    std::lock_guard<std::mutex> guard(lock);
    return writes;
}

DspSettings dsp_settings()
{
    std::lock_guard<std::mutex> guard(lock);
    return {format, stereo ? 2 : 1, rate};
}

uint64_t syncs_begun()
{
    std::lock_guard<std::mutex> guard(lock);
    return syncs;
}

bool wait_for_syncs(uint64_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [count] { return syncs >= count; });
}

bool wait_for_played(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [count] { return bytes.size() >= count; });
}

void hold_syncs(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        held = hold;
        released = 0;
        changed.notify_all();
    }
    if (hold)
        clock_release_sound();
}

void release_syncs(unsigned passes)
{
    std::lock_guard<std::mutex> guard(lock);
    released += passes;
    changed.notify_all();
}

bool write_wav(const std::string &path, std::string &error)
{
    std::vector<uint8_t> data;
    DspSettings settings;
    {
        std::lock_guard<std::mutex> guard(lock);
        data = bytes;
        settings = {format, stereo ? 2 : 1, rate};
    }
    return write_wav_file(path, data, settings, error);
}

}  // namespace sim
