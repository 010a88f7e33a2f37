// The sound calls: one stream at a time, chunks no longer than a slot, and
// never 16 or more chunks ahead of the sound thread. Where the thread is
// shows in its writes to /dev/dsp: it writes one slot of the ring at a time,
// in order, and moves on to the next only once the program has queued it.
#include <atomic>

#include "device/sound.h"
#include "korvalen/wiz.h"
#include "platform/simulated/misuse.h"
#include "platform/simulated/usage/usage.h"

extern "C" {
int __real_wiz_pcm_start(void);
void __real_wiz_pcm_queue(const void *samples, int length);
void __real_wiz_pcm_clear(void);
void __real_wiz_pcm_stop(void);
void __real_wiz_dsp_stereo(int mode);
void __real_wiz_dsp_speed(int rate);
int __real_wiz_mixer_volume(int left, int right);
}

using namespace wiz_internal::usage;
using wiz_internal::WIZ_PCM_SLOTS;
using wiz_internal::WIZ_PCM_SLOT_BYTES;

namespace {

// Chunks queued since the stream started, and slots the thread has moved
// on by: their difference is how far the program is ahead of it. 32-bit
// counts, taken modulo 2^32, are lock-free on the ARM926 too.
std::atomic<uint32_t> queued;
std::atomic<uint32_t> played;
std::atomic<int> playing_slot;

// On the sound thread: the slot it writes now, if the write is one of the ring's.
void watch_dsp(const void *buffer, size_t)
{
    const uint8_t *at = (const uint8_t *)buffer;
    const uint8_t *ring = &wiz_internal::wiz_pcm_ring[0][0];
    if (at < ring || at >= ring + sizeof wiz_internal::wiz_pcm_ring)
        return;
    int slot = (int)((at - ring) / WIZ_PCM_SLOT_BYTES);
    int before = playing_slot.exchange(slot);
    played += (uint32_t)((slot - before + WIZ_PCM_SLOTS) % WIZ_PCM_SLOTS);
}

struct WatchDsp {
    WatchDsp() { sim::set_dsp_write_watch(watch_dsp); }
} watch_dsp_writes;

void stream_starts()
{
    queued = 0;
    played = 0;
    playing_slot = 0;
}

// The most one slot takes at the rate the chunk is queued at.
int slot_input_bytes(int rate)
{
    return rate == 11025 ? WIZ_PCM_SLOT_BYTES / 2 : rate == 15000 ? WIZ_PCM_SLOT_BYTES / 3 * 2 : WIZ_PCM_SLOT_BYTES;
}

}  // namespace

namespace wiz_internal::usage {
void reset_sound() { stream_starts(); }
}  // namespace wiz_internal::usage


extern "C" {

int __wrap_wiz_pcm_start(void)
{
    RUNNING_ONLY(wiz_pcm_start, "");
    if (!call.checked())
        return __real_wiz_pcm_start();
    if (lifecycle().stream_runs)
        call.report("wiz_pcm_start while a stream runs", [] {
            return std::string("wiz_pcm_start() while a stream runs: call wiz_pcm_stop first");
        });
    stream_starts();
    int result = __real_wiz_pcm_start();
    if (result == 0)
        lifecycle().stream_runs = true;
    return result;
}

void __wrap_wiz_pcm_queue(const void *samples, int length)
{
    RUNNING_ONLY(wiz_pcm_queue, pointer(samples) + ", " + std::to_string(length));
    if (call.checked()) {
        auto shown = [&] { return "wiz_pcm_queue(" + pointer(samples) + ", " + std::to_string(length) + ")"; };
        int rate = wiz_pcm_rate;
        int limit = slot_input_bytes(rate);
        if (length > limit)
            call.report("chunk longer than a slot", [&] {
                return shown() + " queues a chunk longer than a slot (at " + std::to_string(rate) + " Hz a slot takes " +
                       std::to_string(limit) + " bytes; the rest is cut)";
            });
        if (lifecycle().stream_runs) {
            int32_t ahead = (int32_t)(++queued - played);
            if (ahead >= WIZ_PCM_SLOTS)
                call.report("16 chunks ahead of the sound thread", [&] {
                    return shown() + " queues a chunk " + std::to_string(ahead) +
                           " ahead of the sound thread: it overwrites a slot not yet played (stay fewer than 16 ahead)";
                });
        }
    }
    __real_wiz_pcm_queue(samples, length);
}

void __wrap_wiz_pcm_clear(void)
{
    RUNNING_ONLY(wiz_pcm_clear, "");
    __real_wiz_pcm_clear();
}

void __wrap_wiz_pcm_stop(void)
{
    RUNNING_ONLY(wiz_pcm_stop, "");
    __real_wiz_pcm_stop();
    if (call.checked())
        lifecycle().stream_runs = false;
}

void __wrap_wiz_dsp_stereo(int mode)
{
    RUNNING_ONLY(wiz_dsp_stereo, std::to_string(mode));
    __real_wiz_dsp_stereo(mode);
}

void __wrap_wiz_dsp_speed(int rate)
{
    RUNNING_ONLY(wiz_dsp_speed, std::to_string(rate));
    __real_wiz_dsp_speed(rate);
}

int __wrap_wiz_mixer_volume(int left, int right)
{
    RUNNING_ONLY(wiz_mixer_volume, std::to_string(left) + ", " + std::to_string(right));
    return __real_wiz_mixer_volume(left, right);
}

}  // extern "C"
