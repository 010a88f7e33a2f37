// Sound streaming: chunks queued by the program are copied, or brought up to
// the device's 22050 Hz by repeating frames, into a ring of 16 slots; a
// background thread plays the slots in order and replays the newest one when
// the program falls behind.
//
// The two threads share the producer slot, the chunk length, the stop flag
// and the slot bytes without a lock. The words are atomics; a slot is filled
// before the producer slot that names it is published (release), and the
// thread reads the producer slot (acquire) before it moves onto a new slot,
// so it always sees the slot's bytes complete.
#include "device/sound.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/soundcard.h>

#include "device/wiz.h"
#include "platform/sys.h"

enum {
    WIZ_PCM_DEFAULT_RATE = 22050,
    WIZ_PCM_LOWEST_DEVICE_RATE = 22050,
    WIZ_PCM_STOP_TICKS = 500,
};

int wiz_pcm_rate = WIZ_PCM_DEFAULT_RATE;
int wiz_pcm_stereo = 0;

namespace wiz_internal {
alignas(8) uint8_t wiz_pcm_ring[WIZ_PCM_SLOTS][WIZ_PCM_SLOT_BYTES];
std::atomic<int> wiz_pcm_producer_slot;
std::atomic<int> wiz_pcm_chunk_length;
std::atomic<int> wiz_pcm_stop_flag;
pthread_t wiz_pcm_thread;
int wiz_pcm_thread_live;
}  // namespace wiz_internal

using namespace wiz_internal;

static void wiz_dsp_request(unsigned long request, int value, const char *failure)
{
    if (sys_ioctl(wiz_fds[WIZ_FD_DSP], request, &value) == -1)
        printf("%s", failure);
}

void wiz_dsp_stereo(int mode)
{
    wiz_dsp_request(SNDCTL_DSP_STEREO, mode, "Error in SNDCTL_DSP_STEREO\n");
}

void wiz_dsp_speed(int rate)
{
    if (rate < WIZ_PCM_LOWEST_DEVICE_RATE)
        rate = WIZ_PCM_LOWEST_DEVICE_RATE;
    wiz_dsp_request(SNDCTL_DSP_SPEED, rate, "Error in SNDCTL_DSP_SPEED\n");
}

static void *wiz_pcm_play(void *)
{
    int slot = wiz_pcm_producer_slot.load(std::memory_order_acquire);
    for (;;) {
        int length = wiz_pcm_chunk_length.load(std::memory_order_acquire);
        sys_write(wiz_fds[WIZ_FD_DSP], wiz_pcm_ring[slot], (size_t)length);
        sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SYNC, NULL);
        if (slot != wiz_pcm_producer_slot.load(std::memory_order_acquire))
            slot = (slot + 1) % WIZ_PCM_SLOTS;
        if (wiz_pcm_stop_flag.load(std::memory_order_acquire))
            pthread_exit(NULL);
    }
}

int wiz_pcm_start(void)
{
    wiz_pcm_stop_flag.store(0, std::memory_order_release);
    wiz_pcm_producer_slot.store(0, std::memory_order_release);
    wiz_pcm_thread = pthread_t();
    wiz_pcm_thread_live = 0;
    wiz_dsp_stereo(wiz_pcm_stereo);
    wiz_dsp_speed(wiz_pcm_rate);
    wiz_pcm_clear();
    int result = pthread_create(&wiz_pcm_thread, NULL, wiz_pcm_play, NULL);
    wiz_pcm_thread_live = result == 0;
    return result;
}

// The most input one slot can take at the rate setting. A larger chunk is
// cut to it (in whole frames, as every limit is), so a caller that overshoots
// never writes past its slot or the ring.
static int wiz_pcm_fit(int length)
{
    int limit = wiz_pcm_rate == 11025   ? WIZ_PCM_SLOT_BYTES / 2
                : wiz_pcm_rate == 15000 ? WIZ_PCM_SLOT_BYTES / 3 * 2
                                        : WIZ_PCM_SLOT_BYTES;
    return length < 0 ? 0 : length > limit ? limit : length;
}

void wiz_pcm_queue(const void *samples, int length)
{
    length = wiz_pcm_fit(length);
    int target = (wiz_pcm_producer_slot.load(std::memory_order_relaxed) + 1) % WIZ_PCM_SLOTS;
    const uint8_t *in = (const uint8_t *)samples;
    int frame = wiz_pcm_stereo ? 4 : 2;
    int converted;
    if (wiz_pcm_rate == 11025)
        converted = wiz_pcm_double(wiz_pcm_ring[target], in, length, frame);
    else if (wiz_pcm_rate == 15000)
        converted = wiz_pcm_stretch(wiz_pcm_ring[target], in, length, frame);
    else {
        memcpy(wiz_pcm_ring[target], in, (size_t)length);
        converted = length;
    }
    wiz_pcm_producer_slot.store(target, std::memory_order_release);
    wiz_pcm_chunk_length.store(converted, std::memory_order_release);
}

// A thirtieth of a second of silence per pass, in whole frames: the device
// takes bytes, so an odd length (735 at 22050 Hz) would shift every later
// sample by one byte.
void wiz_pcm_clear(void)
{
    int frame = wiz_pcm_stereo ? 4 : 2;
    memset(wiz_pcm_ring, 0, sizeof wiz_pcm_ring);
    wiz_pcm_chunk_length.store(wiz_pcm_rate / 30 / frame * frame, std::memory_order_release);
}

void wiz_pcm_stop(void)
{
    wiz_pcm_stop_flag.store(1, std::memory_order_release);
    wiz_delay_ticks(WIZ_PCM_STOP_TICKS);
    // The thread may still be in its last write when the wait is over: let
    // it end before its slots are cleared under it.
    if (wiz_pcm_thread_live)
        pthread_join(wiz_pcm_thread, NULL);
    wiz_pcm_thread_live = 0;
    wiz_pcm_thread = pthread_t();
    wiz_pcm_clear();
}
