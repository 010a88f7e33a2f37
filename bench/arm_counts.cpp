// Instruction counts on the ARM926, in one run under qemu-arm with the
// counting plugin (bench/insn_marks.c): the launcher's two redraws beside
// their plain floors (bench/frames.h), the background picture alone beside
// the floor's copy of its rows, and wiz_pcm_queue at each rate beside a
// memcpy of the same output bytes, and the catalogue scan of a card of 1,000
// and of 10,000 entries beside a plain readdir loop over the same folders
// (bench/scan_cards.h).
//
// The system is the handheld's own build (handheld backend, musl, static).
// Its register window and draw page are static buffers set here; wiz_init is
// never called, so the program maps nothing and opens no device. The scan's
// cards are made under TMPDIR (or /tmp) and removed again.
//
// Method: each phase runs PASSES times between two marks, write(-1, NULL, 0)
// before and write(-1, NULL, ID) after; the plugin prints the instructions
// executed between them ("mark ID N"). The program prints its phases first
// ("phase ID PASSES WHAT"), and bench/report.py divides. The marks cost the
// same few instructions in every phase, a small part of one pass. Without
// the plugin the program still runs every phase, after checking that each
// floor draws the launcher's frame; --once runs one pass of each.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bench/frames.h"
#include "bench/scan_cards.h"
#include "device/sound.h"
#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"

// The stream's ring and shared words (device/sound.h).
using namespace wiz_internal;

namespace {

alignas(4096) uint8_t register_window[0x20000];
alignas(4096) uint8_t draw_page[WIZ_PAGE_BYTES];
alignas(64) uint8_t pcm_input[WIZ_PCM_SLOT_BYTES];
alignas(64) uint8_t pcm_copy[WIZ_PCM_SLOT_BYTES];

int next_phase = 1;

void mark(int phase) { (void)!write(-1, NULL, (size_t)phase); }

template <class F>
void phase(const char *what, int passes, F pass)
{
    int id = next_phase++;
    printf("phase %d %d %s\n", id, passes, what);
    fflush(stdout);
    pass();  // once before, so that no phase pays for a first touch
    mark(0);
    for (int i = 0; i < passes; i++)
        pass();
    mark(id);
}

// The largest chunk of each kind: its output fills one slot.
struct pcm_case {
    int rate, stereo, input_bytes;
    const char *name;
};
const pcm_case pcm_cases[] = {
    {11025, 0, 2940, "11025 mono"},  {11025, 1, 2940, "11025 stereo"}, {15000, 0, 3920, "15000 mono"},
    {15000, 1, 3920, "15000 stereo"}, {22050, 0, 5880, "22050 mono"},
};

// The copy the conversion is held against: musl's memcpy of the same bytes.
// The size goes through a volatile so that the call stays a call.
volatile size_t copy_bytes;
void copy_output() { memcpy(pcm_copy, pcm_input, copy_bytes); }

struct scan_case {
    int entries, mostly_not_matching;
    const char *name;
};
const scan_case scan_cases[] = {
    {1000, 0, "1000 all matching"},
    {1000, 1, "1000 mostly not matching"},
    {10000, 0, "10000 all matching"},
    {10000, 1, "10000 mostly not matching"},
};

// The scan as the launcher makes it at start-up, into an empty catalogue.
void scan_afresh()
{
    catalogue_reset_for_tests();
    scan_games();
}

volatile int floor_entries;

// The scan and its floor on one card; -1 if the card cannot be made or the
// scan does not list its games.
int scan_phases(const scan_case &c, int passes)
{
    char here[512];
    scan_card card;
    if (getcwd(here, sizeof here) == NULL || scan_card_make(&card, c.entries, c.mostly_not_matching) != 0)
        return -1;
    int result = -1;
    if (chdir(card.root) == 0) {
        scan_afresh();
        if (game_count != card.games) {
            printf("scan %s: %d games listed of %d\n", c.name, (int)game_count, card.games);
        } else {
            char what[64];
            snprintf(what, sizeof what, "scan %s", c.name);
            phase(what, passes, scan_afresh);
            snprintf(what, sizeof what, "readdir %s", c.name);
            phase(what, passes, [] { floor_entries = scan_floor(); });
            result = 0;
        }
        result = chdir(here) == 0 ? result : -1;
    }
    scan_card_remove(&card);
    catalogue_reset_for_tests();
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    int once = argc > 1 && strcmp(argv[1], "--once") == 0;
    int passes = once ? 1 : 20;

    wiz_registers = register_window;
    wiz_layers[1].draw_page = draw_page;
    frames_set_up();
    if (frames_check() != 0)
        return 1;

    char what[64];
    for (int f = 0; f < FRAME_COUNT; f++) {
        bench_frame frame = (bench_frame)f;
        snprintf(what, sizeof what, "redraw %s", bench_frame_names[f]);
        phase(what, passes, [frame] { frame_redraw(frame); });
        snprintf(what, sizeof what, "floor %s", bench_frame_names[f]);
        phase(what, passes, [frame] { frame_floor(frame); });
    }
    phase("show_picture background", passes, [] { show_picture(wiz_background_picture); });
    phase("floor picture", passes, picture_floor);

    for (size_t i = 0; i < WIZ_PCM_SLOT_BYTES; i++)
        pcm_input[i] = (uint8_t)(i * 7 + 3);
    for (const pcm_case &c : pcm_cases) {
        wiz_pcm_rate = c.rate;
        wiz_pcm_stereo = c.stereo;
        int bytes = c.input_bytes;
        snprintf(what, sizeof what, "pcm_queue %s", c.name);
        phase(what, passes * 5, [bytes] { wiz_pcm_queue(pcm_input, bytes); });
        copy_bytes = (size_t)wiz_pcm_chunk_length.load();
        snprintf(what, sizeof what, "memcpy %s %d", c.name, (int)copy_bytes);
        phase(what, passes * 5, copy_output);
    }

    for (const scan_case &c : scan_cases)
        if (scan_phases(c, c.entries > 1000 && passes > 4 ? passes / 4 : passes) != 0)
            return 1;
    return 0;
}
