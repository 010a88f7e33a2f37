// The rate conversions of the sound stream: 11025 Hz input brought up to the
// device's rate by writing every frame twice, 15000 Hz input by turning
// every pair of frames A B into A A B. They write straight into a ring slot.
//
// A frame is a 16-bit sample (mono) or two (stereo), moved whole and never
// looked into. No frame goes through a library call: on the ARM a memcpy of
// 2 or 4 bytes is a call, which costs more than the frame's move itself.
// The bulk of a chunk is moved 32 bytes a vector on the desktop and with
// multi-register loads and stores on the handheld; the frames left over, and
// input that does not start on a word on the handheld, go one frame at a
// time.
//
// The caller's samples may lie at any address and be of any type, so they
// are read through types that say so (any alignment, may alias). A slot
// starts on 8 bytes (5,880 is a multiple of 8) and every frame lands on a
// multiple of its own size there, so the slot is written in whole halfwords
// or words. Word tricks assume little-endian byte order, as both builds are.
#include <stdint.h>

#include "device/sound.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word moves put the first sample in the low half");

namespace {

typedef uint16_t half_any __attribute__((may_alias, aligned(1)));
typedef uint32_t word_any __attribute__((may_alias, aligned(1)));
typedef uint16_t half_slot __attribute__((may_alias));
typedef uint32_t word_slot __attribute__((may_alias));

// ---- One frame at a time -----------------------------------------------------

// Frames first..frames-1 of the input, each written twice.
void double_frames(uint8_t *slot, const uint8_t *in, int first, int frames, int frame)
{
    if (frame == 2) {
        const half_any *from = (const half_any *)in;
        half_slot *out = (half_slot *)slot;
        for (int i = first; i < frames; i++) {
            uint16_t f = from[i];
            out[2 * i] = f;
            out[2 * i + 1] = f;
        }
    } else {
        const word_any *from = (const word_any *)in;
        word_slot *out = (word_slot *)slot;
        for (int i = first; i < frames; i++) {
            uint32_t f = from[i];
            out[2 * i] = f;
            out[2 * i + 1] = f;
        }
    }
}

// Pairs first..pairs-1 of the input, each A B written as A A B.
void stretch_pairs(uint8_t *slot, const uint8_t *in, int first, int pairs, int frame)
{
    if (frame == 2) {
        const half_any *from = (const half_any *)in;
        half_slot *out = (half_slot *)slot;
        for (int i = first; i < pairs; i++) {
            uint16_t a = from[2 * i], b = from[2 * i + 1];
            out[3 * i] = a;
            out[3 * i + 1] = a;
            out[3 * i + 2] = b;
        }
    } else {
        const word_any *from = (const word_any *)in;
        word_slot *out = (word_slot *)slot;
        for (int i = first; i < pairs; i++) {
            uint32_t a = from[2 * i], b = from[2 * i + 1];
            out[3 * i] = a;
            out[3 * i + 1] = a;
            out[3 * i + 2] = b;
        }
    }
}

// ---- The bulk: how many frames (or pairs) it moved -----------------------------

#if defined(__SSE2__)

// The desktop: 32 bytes a vector. Each loop is compiled twice, for AVX2 and
// for the plain instruction set, and the processor's own is taken at every
// call; with 16-byte stores a conversion falls well behind the C library's
// copy. (The choice is made here rather than by the loader through an
// indirect function, whose chooser would run before ThreadSanitizer's
// start.)
#define WIZ_VECTOR_LOOP static inline __attribute__((always_inline))

typedef uint16_t halves __attribute__((vector_size(32)));
typedef uint32_t words __attribute__((vector_size(32)));
typedef uint16_t halves_any __attribute__((vector_size(32), may_alias, aligned(1)));
typedef uint32_t words_any __attribute__((vector_size(32), may_alias, aligned(1)));

// 32 input bytes a round: every sample (mono) or frame (stereo) twice.
WIZ_VECTOR_LOOP int double_vectors(uint8_t *slot, const uint8_t *in, int frames, int frame)
{
    int rounds = frames * frame / 32;
    for (int n = 0; n < rounds; n++, in += 32, slot += 64) {
        if (frame == 2) {
            halves v = *(const halves_any *)in;
            *(halves_any *)slot = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            *(halves_any *)(slot + 32) =
                __builtin_shufflevector(v, v, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
        } else {
            words v = *(const words_any *)in;
            *(words_any *)slot = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
            *(words_any *)(slot + 32) = __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7);
        }
    }
    return rounds * 32 / frame;
}

// 64 input bytes a round, 96 out: element pairs e0 e1, e2 e3, ... become
// e0 e0 e1 e2 e2 e3 ..., samples for mono, frames for stereo.
WIZ_VECTOR_LOOP int stretch_vectors(uint8_t *slot, const uint8_t *in, int pairs, int frame)
{
    int rounds = pairs * 2 * frame / 64;
    for (int n = 0; n < rounds; n++, in += 64, slot += 96) {
        if (frame == 2) {
            halves a = *(const halves_any *)in, b = *(const halves_any *)(in + 32);
            *(halves_any *)slot = __builtin_shufflevector(a, b, 0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10);
            *(halves_any *)(slot + 32) =
                __builtin_shufflevector(a, b, 10, 11, 12, 12, 13, 14, 14, 15, 16, 16, 17, 18, 18, 19, 20, 20);
            *(halves_any *)(slot + 64) =
                __builtin_shufflevector(a, b, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 28, 28, 29, 30, 30, 31);
        } else {
            words a = *(const words_any *)in, b = *(const words_any *)(in + 32);
            *(words_any *)slot = __builtin_shufflevector(a, b, 0, 0, 1, 2, 2, 3, 4, 4);
            *(words_any *)(slot + 32) = __builtin_shufflevector(a, b, 5, 6, 6, 7, 8, 8, 9, 10);
            *(words_any *)(slot + 64) = __builtin_shufflevector(a, b, 10, 11, 12, 12, 13, 14, 14, 15);
        }
    }
    return rounds * 64 / (2 * frame);
}

#undef WIZ_VECTOR_LOOP

bool has_avx2()
{
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

__attribute__((target("avx2"))) int double_avx2(uint8_t *slot, const uint8_t *in, int frames, int frame)
{
    return double_vectors(slot, in, frames, frame);
}

__attribute__((target("avx2"))) int stretch_avx2(uint8_t *slot, const uint8_t *in, int pairs, int frame)
{
    return stretch_vectors(slot, in, pairs, frame);
}

int double_bulk(uint8_t *slot, const uint8_t *in, int frames, int frame)
{
    return has_avx2() ? double_avx2(slot, in, frames, frame) : double_vectors(slot, in, frames, frame);
}

int stretch_bulk(uint8_t *slot, const uint8_t *in, int pairs, int frame)
{
    return has_avx2() ? stretch_avx2(slot, in, pairs, frame) : stretch_vectors(slot, in, pairs, frame);
}

#elif defined(__arm__) && !defined(__thumb__)

// The handheld: 32 input bytes a round, moved with multi-register loads and
// stores, from input on a word (0 frames moved when it is not). The
// compiler does not make ldm/stm of such loops, so they are written out;
// the registers of each list are named, as ldm and stm take them in
// ascending order. r3-r10 hold the data; in, out and end are the compiler's.
#define WIZ_PCM_ROUND(body) \
    asm volatile("1:\n" body body "cmp %[in], %[end]\n bne 1b\n" \
                 : [in] "+r"(in), [out] "+r"(slot) \
                 : [end] "r"(end) \
                 : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "cc", "memory")

int double_bulk(uint8_t *slot, const uint8_t *in, int frames, int frame)
{
    int rounds = frames * frame / 32;
    if ((uintptr_t)in % 4 != 0 || rounds == 0)
        return 0;
    const uint8_t *end = in + 32 * rounds;
    if (frame == 2) {
        // A word w = s1:s0 (high:low) becomes s0:s0 and s1:s1 in three
        // exclusive ors: t = w ^ w << 16 is s1^s0:s0; w ^ t >> 16 is s1:s1;
        // t ^ (s1:s1) << 16 is s0:s0.
        WIZ_PCM_ROUND("ldmia %[in]!, {r3, r4, r5, r6}\n"
                      "eor r7, r3, r3, lsl #16\n eor r8, r3, r7, lsr #16\n eor r7, r7, r8, lsl #16\n"
                      "eor r9, r4, r4, lsl #16\n eor r10, r4, r9, lsr #16\n eor r9, r9, r10, lsl #16\n"
                      "stmia %[out]!, {r7, r8, r9, r10}\n"
                      "eor r7, r5, r5, lsl #16\n eor r8, r5, r7, lsr #16\n eor r7, r7, r8, lsl #16\n"
                      "eor r9, r6, r6, lsl #16\n eor r10, r6, r9, lsr #16\n eor r9, r9, r10, lsl #16\n"
                      "stmia %[out]!, {r7, r8, r9, r10}\n");
    } else {
        // Frames a b c d land in r3 r5 r7 r9 and are copied up one register.
        WIZ_PCM_ROUND("ldmia %[in]!, {r3, r5, r7, r9}\n"
                      "mov r4, r3\n mov r6, r5\n mov r8, r7\n mov r10, r9\n"
                      "stmia %[out]!, {r3, r4, r5, r6, r7, r8, r9, r10}\n");
    }
    return rounds * 32 / frame;
}

int stretch_bulk(uint8_t *slot, const uint8_t *in, int pairs, int frame)
{
    int rounds = pairs * 2 * frame / 32;
    if ((uintptr_t)in % 4 != 0 || rounds == 0)
        return 0;
    const uint8_t *end = in + 32 * rounds;
    if (frame == 2) {
        // Pairs a = s0 s1 and b = s2 s3 become s0 s0 | s1 s2 | s2 s3, the
        // last being b itself.
        WIZ_PCM_ROUND("ldmia %[in]!, {r5, r6, r9, r10}\n"
                      "mov r3, r5, lsl #16\n orr r3, r3, r3, lsr #16\n"
                      "mov r4, r5, lsr #16\n orr r4, r4, r6, lsl #16\n"
                      "mov r7, r9, lsl #16\n orr r7, r7, r7, lsr #16\n"
                      "mov r8, r9, lsr #16\n orr r8, r8, r10, lsl #16\n"
                      "stmia %[out]!, {r3, r4, r6}\n"
                      "stmia %[out]!, {r7, r8, r10}\n");
    } else {
        // Frames a b c d land in r3 r5 r6 r8; a and c are copied up.
        WIZ_PCM_ROUND("ldmia %[in]!, {r3, r5, r6, r8}\n"
                      "mov r4, r3\n mov r7, r6\n"
                      "stmia %[out]!, {r3, r4, r5, r6, r7, r8}\n");
    }
    return rounds * 32 / (2 * frame);
}

#undef WIZ_PCM_ROUND

#else

// Elsewhere every frame goes the one-at-a-time way.
int double_bulk(uint8_t *, const uint8_t *, int, int) { return 0; }
int stretch_bulk(uint8_t *, const uint8_t *, int, int) { return 0; }

#endif

}  // namespace

int wiz_internal::wiz_pcm_double(uint8_t *slot, const uint8_t *in, int length, int frame)
{
    int frames = length / frame;
    int done = double_bulk(slot, in, frames, frame);
    double_frames(slot, in, done, frames, frame);
    return 2 * length;
}

int wiz_internal::wiz_pcm_stretch(uint8_t *slot, const uint8_t *in, int length, int frame)
{
    int pairs = length / (2 * frame);
    int done = stretch_bulk(slot, in, pairs, frame);
    stretch_pairs(slot, in, done, pairs, frame);
    return 3 * (length / 2);
}
