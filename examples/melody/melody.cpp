// melody: four notes streamed through the device layer's sound thread, the
// note playing named on the screen. It ends by itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

namespace {

// The device's own rate: the chunks go to it as they are. (At 11025 or
// 15000 Hz the device layer converts them up to 22050.)
const int rate = 22050;
// A chunk is a tenth of a second: 2,205 mono frames, 4,410 bytes, within
// the 5,880 bytes of a slot.
const int chunk_frames = rate / 10;
const std::uint32_t chunk_ticks = 100000;
const double amplitude = 8000;
const double two_pi = 6.283185307179586;

struct Note {
    const char *name;
    double hz;
    int chunks;
};
const Note tune[] = {{"C5", 523.25, 2}, {"E5", 659.26, 2}, {"G5", 783.99, 2}, {"C6", 1046.50, 4}};

std::int16_t chunk[chunk_frames];
double phase;
// When the next chunk queued is due to start playing, in ticks.
std::uint32_t due;

// The tick count as the unsigned 32-bit number it is: it wraps.
std::uint32_t now() { return static_cast<std::uint32_t>(wiz_ticks()); }

void tone(double hz)
{
    for (std::int16_t &sample : chunk) {
        sample = static_cast<std::int16_t>(amplitude * std::sin(phase));
        phase = std::fmod(phase + two_pi * hz / rate, two_pi);
    }
}

// Queues the chunk and waits until it is due to start playing, so that the
// next one is queued while it plays: the program stays one chunk ahead of
// the sound thread, never behind it (which would repeat a chunk) and never
// the ring's 16 slots ahead (which would overwrite one not yet played).
void queue_chunk()
{
    wiz_pcm_queue(chunk, sizeof chunk);
    while (static_cast<std::int32_t>(now() - due) < 0)
        wiz_spin(1024);
    due += chunk_ticks;
}

void show(const char *note)
{
    std::memset(wiz_draw_page(), 0, WIZ_SCREEN_WIDTH * WIZ_SCREEN_HEIGHT);
    wiz_text(16, 16, "MELODY");
    wiz_text_fmt(16, 32, "PLAYING %s", note);
    wiz_flip();
}

}  // namespace

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    if (wiz_init(8, rate, 16, 0) != 0) {
        std::fprintf(stderr, "melody: cannot start the device layer\n");
        return 1;
    }
    wiz_flip();

    // The stream's settings, read by wiz_pcm_start and wiz_pcm_queue.
    wiz_pcm_rate = rate;
    wiz_pcm_stereo = 0;
    if (wiz_pcm_start() != 0) {
        std::fprintf(stderr, "melody: cannot start the sound thread\n");
        wiz_deinit();
        return 1;
    }
    // The thread begins on the newest chunk queued, so a chunk queued
    // before it runs could be passed over: give it the time to begin, on
    // the silence it plays until the first chunk.
    wiz_delay_ticks(chunk_ticks);
    due = now();
    for (const Note &note : tune) {
        for (int i = 0; i < note.chunks; i++) {
            tone(note.hz);
            queue_chunk();
            // The note's first chunk starts playing now: name it.
            if (i == 0)
                show(note.name);
        }
    }
    // The thread repeats the newest chunk until it is stopped: end on
    // silence, and give the last note the time to play out.
    std::memset(chunk, 0, sizeof chunk);
    for (int i = 0; i < 3; i++)
        queue_chunk();
    wiz_pcm_stop();
    wiz_deinit();
    return 0;
}
