// The sound stream's ring and the words the program's thread shares with the
// sound thread. Only the stream code writes them; tests read them.
#pragma once

#include <stdint.h>

#include <atomic>

enum {
    WIZ_PCM_SLOTS = 16,
    WIZ_PCM_SLOT_BYTES = 5880,
};

// The ring: 16 slots in one contiguous block, zero at start.
extern uint8_t wiz_pcm_ring[WIZ_PCM_SLOTS][WIZ_PCM_SLOT_BYTES];

// The slot queued last, 0..15.
extern std::atomic<int> wiz_pcm_producer_slot;
// Bytes of a slot the sound thread plays per pass; one value for every slot.
extern std::atomic<int> wiz_pcm_chunk_length;
// Raised by wiz_pcm_stop; the thread ends after the pass it is in.
extern std::atomic<int> wiz_pcm_stop_flag;
