// The option record, how each options row steps its value, and the text each
// row shows.
#include <stdio.h>

#include "device/wiz.h"
#include "launcher/launcher.h"

// Holds the current option values, steps them on a key press and describes each row's text.
// step_option changes the shared option_record in place; option_row reads it back as a format plus
// its arguments, which a caller can draw directly or have option_text turn into a string. Row
// numbers are not field positions: rows 3 and 8 each drive two fields, and the two functions must
// agree on which row means what. The initialisers below are positional and follow the field order
// of struct option_values.
const struct option_values option_defaults = {
    700,  // clock_mhz
    1,    // ram_tweaks
    0,    // frame_limit
    2,    // frame_skip
    0,    // interlace
    2,    // sound
    100,  // cpu_percent
    4,    // cpu_bias
    0,    // interpreter
    0,    // cpu_type
    0,    // cpu_core
    0,    // game_fix
    0,    // alt_fps
    0,    // auto_save
};

struct option_values option_record = option_defaults;

// next_clock moves to the neighbouring element, so the order here is the order the user sees. 533
// has to stay in the table: it is the fallback for unlisted clocks, and without it every further
// step would return 533 again.
static const int32_t clock_ladder[] = {
    200, 300, 400, 500, 533, 650, 700, 750, 760, 770, 780, 790,
    795, 800, 805, 810, 815, 820, 825, 830, 835, 840, 845, 850, 855,
    860, 865, 870, 875, 880, 885, 890, 895, 900,
};
enum { CLOCK_STEPS = sizeof clock_ladder / sizeof clock_ladder[0] };

// Any non-zero value counts as on, so a 7 read from a file becomes 0, not 1.
static int32_t toggled(int32_t value) { return value == 0 ? 1 : 0; }

// Adding CLOCK_STEPS before the remainder keeps the index from going negative: with 34 steps, back
// from 200 gives (-1 + 34) % 34 = 33, which is 900, and forward from 900 gives 68 % 34 = 0, which
// is 200. A clock not in the table goes to 533 in either direction.
static int32_t next_clock(int32_t mhz, int forward)
{
    for (int i = 0; i < CLOCK_STEPS; i++) {
        if (clock_ladder[i] == mhz) {
            int next = forward ? i + 1 : i - 1;
            return clock_ladder[(next + CLOCK_STEPS) % CLOCK_STEPS];
        }
    }
    return 533;
}

// Values from a file can be anything, so the sums are taken wide: every rule
// sends a sum beyond the ends of int32_t back into range.
static int64_t wide(int32_t value) { return value; }

// Where the direction matters, a limit is tested only on the side the key moves towards. A sound
// value of 50 from a file therefore steps down to 49 with L, but jumps to 0 with R.
void step_option(int row, uint32_t key)
{
    if (key != WIZ_BUTTON_R && key != WIZ_BUTTON_L)
        return;
    const int forward = key == WIZ_BUTTON_R;
    struct option_values *o = &option_record;
    int64_t v;
    switch (row) {
    case 0:
        o->clock_mhz = next_clock(o->clock_mhz, forward);
        break;
    case 1:
        o->ram_tweaks = toggled(o->ram_tweaks);
        break;
    case 2:
        o->frame_limit = toggled(o->frame_limit);
        break;
    case 3:
        v = wide(o->frame_skip) + (forward ? 1 : -1);
        // Passing either end also flips alt_fps, so the row runs through twenty states: R on 9
        // (Video) gives 0 (Game), and L on 0 (Game) gives 9 (Video).
        if (forward && v > 9) {
            v = 0;
            o->alt_fps = toggled(o->alt_fps);
        } else if (!forward && v < 0) {
            v = 9;
            o->alt_fps = toggled(o->alt_fps);
        }
        o->frame_skip = (int32_t)v;
        break;
    case 4:
        // Both keys step forward here: 0, 1, 2, then 0 again.
        v = wide(o->interlace) + 1;
        o->interlace = (int32_t)(v > 2 ? 0 : v);
        break;
    case 5:
        v = wide(o->sound) + (forward ? 1 : -1);
        if (v > 4 && forward)
            v = 0;
        else if (v < 0 && !forward)
            v = 4;
        o->sound = (int32_t)v;
        break;
    case 6:
        v = wide(o->cpu_percent) + (forward ? 10 : -10);
        // This row stops at its ends instead of wrapping: 195 with R gives 205, cut to 200, and 15
        // with L gives 5, raised to 10.
        if (forward && v > 200)
            v = 200;
        else if (!forward && v <= 9)
            v = 10;
        o->cpu_percent = (int32_t)v;
        break;
    case 7:
        v = wide(o->cpu_bias) + (forward ? 1 : -1);
        // Wraps within 2 to 16: R on 16 gives 2, L on 2 gives 16.
        if (forward && v > 16)
            v = 2;
        else if (!forward && v <= 1)
            v = 16;
        o->cpu_bias = (int32_t)v;
        break;
    case 8:
        v = wide(o->cpu_core) + 1;
        // Both keys step forward, and each wrap of the core flips interpreter, so six presses from
        // core 0 pass through all three cores with and without it and return to the start.
        if (v > 2) {
            v = 0;
            o->interpreter = toggled(o->interpreter);
        }
        o->cpu_core = (int32_t)v;
        break;
    case 9:
        v = wide(o->cpu_type) + 1;
        o->cpu_type = (int32_t)(v > 2 ? 0 : v);
        break;
    case 10:
        o->auto_save = toggled(o->auto_save);
        break;
    case 11:
        v = wide(o->game_fix) + (forward ? 1 : -1);
        if (forward && v > 5)
            v = 0;
        else if (!forward && v < 0)
            v = 5;
        o->game_fix = (int32_t)v;
        break;
    default:
        break;
    }
}

// The word for value among count texts, or null outside them.
static const char *pick(int32_t value, const char *const *words, int count)
{
    return value >= 0 && value < count ? words[value] : NULL;
}

static struct option_row_text fixed(const char *text)
{
    struct option_row_text t = {OPTION_TEXT_FIXED, text, 0, NULL};
    return t;
}

static struct option_row_text number(const char *format, int32_t value)
{
    struct option_row_text t = {OPTION_TEXT_NUMBER, format, value, NULL};
    return t;
}

static struct option_row_text word(const char *format, const char *text)
{
    struct option_row_text t = {OPTION_TEXT_WORD, format, 0, text};
    // A value outside its word list has no text; the row is left empty so that no null pointer
    // reaches a %s.
    if (text == NULL)
        t.kind = OPTION_TEXT_NONE;
    return t;
}

// Reports the stored value without correcting it: an out-of-range number is shown as it is, while
// an out-of-range word or game fix leaves the row empty until a step brings it back into range.
struct option_row_text option_row(int row)
{
    static const char *const interlace_words[] = {"OFF", "Simple", "Progressive"};
    static const char *const sound_words[] = {
        "OFF", "ON (basic)", "ON (XA)", "ON (CD-Audio)", "ON (XA+CD-Audio)"};
    static const char *const core_words[] = {"HLE", "BIOS", "HLE-Secure"};
    static const char *const interpreter_core_words[] = {
        "HLE (Interpreter)", "BIOS (Interpreter)", "HLE (Interpreter)"};
    static const char *const type_words[] = {"Auto", "PAL", "NTSC"};
    static const char *const auto_save_words[] = {"OFF", "ON"};
    static const char *const fix_texts[] = {
        "No Game Fixes",
        "Sio Irq Always Enabled",
        "Spu Irq Always Enabled",
        "Parasite Eve 2, Vandal Hearts 1/2 fix",
        "InuYasha Sengoku Battle fix",
        "Abbe's Odyssey fix",
    };
    const struct option_values *o = &option_record;
    struct option_row_text none = {OPTION_TEXT_NONE, NULL, 0, NULL};
    switch (row) {
    case 0:
        return number("WIZ Clock     %d MHz", o->clock_mhz);
    case 1:
        return fixed(o->ram_tweaks != 0 ? "RAM Tweaks    ON" : "RAM Tweaks    OFF");
    case 2:
        return fixed(o->frame_limit != 0 ? "Frame-Limit   ON" : "Frame-Limit   OFF");
    case 3: {
        struct option_row_text t = {OPTION_TEXT_NUMBER_WORD, "Frame-Skip    %d %s", o->frame_skip,
                                    o->alt_fps != 0 ? "(Game)" : "(Video)"};
        return t;
    }
    case 4:
        return word("Interlace     %s", pick(o->interlace, interlace_words, 3));
    case 5:
        return word("Sound         %s", pick(o->sound, sound_words, 5));
    case 6:
        return number("CPU Clock     %d%%", o->cpu_percent);
    case 7:
        return number("CPU Bias      %d", o->cpu_bias);
    case 8:
        return word("CPU Core      %s",
                    pick(o->cpu_core, o->interpreter != 0 ? interpreter_core_words : core_words, 3));
    case 9:
        return word("CPU Type      %s", pick(o->cpu_type, type_words, 3));
    case 10:
        return word("Auto-Save     %s", pick(o->auto_save, auto_save_words, 2));
    case 11: {
        const char *text = pick(o->game_fix, fix_texts, 6);
        return text != NULL ? fixed(text) : none;
    }
    default:
        return none;
    }
}

const char *option_text(int row)
{
    // Large enough for every row: the longest number, -2147483648, makes the frame-skip text 33
    // characters. Fixed texts bypass the buffer and are returned as the literals themselves.
    static char text[64];
    struct option_row_text t = option_row(row);
    switch (t.kind) {
    case OPTION_TEXT_FIXED:
        return t.format;
    case OPTION_TEXT_NUMBER:
        snprintf(text, sizeof text, t.format, t.number);
        return text;
    case OPTION_TEXT_NUMBER_WORD:
        snprintf(text, sizeof text, t.format, t.number, t.word);
        return text;
    case OPTION_TEXT_WORD:
        snprintf(text, sizeof text, t.format, t.word);
        return text;
    case OPTION_TEXT_NONE:
    default:
        return NULL;
    }
}
