// The sound stream's ring and the words the program's thread shares with the
// sound thread, inside the library (namespace wiz_internal). Only the stream
// code writes them; tests read them.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

namespace wiz_internal {

enum {
    WIZ_PCM_SLOTS = 16,
    WIZ_PCM_SLOT_BYTES = 5880,
};

// The ring: 16 slots in one contiguous block, zero at start. It starts on 8
// bytes, and so does every slot (5,880 is a multiple of 8).
alignas(8) extern uint8_t wiz_pcm_ring[WIZ_PCM_SLOTS][WIZ_PCM_SLOT_BYTES];

// The slot queued last, 0..15.
extern std::atomic<int> wiz_pcm_producer_slot;
// Bytes of a slot the sound thread plays per pass; one value for every slot.
extern std::atomic<int> wiz_pcm_chunk_length;
// Raised by wiz_pcm_stop; the thread ends after the pass it is in.
extern std::atomic<int> wiz_pcm_stop_flag;

// The conversions into a slot, for input of length bytes in frames of 2
// (mono) or 4 (stereo) bytes; each returns the converted length. Doubling
// (11025 Hz) writes every whole frame twice and returns 2 * length;
// stretching (15000 Hz) writes every whole pair of frames A B as A A B and
// returns 3 * (length / 2).
int wiz_pcm_double(uint8_t *slot, const uint8_t *in, int length, int frame);
int wiz_pcm_stretch(uint8_t *slot, const uint8_t *in, int length, int frame);

// The sound thread, and whether one was created and not yet joined.
extern pthread_t wiz_pcm_thread;
extern int wiz_pcm_thread_live;

}  // namespace wiz_internal
