// The emulator's command line, its echo on standard output, and the exec.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"
#include "platform/sys.h"

// Everything the vector points to stays valid until the exec.
static char *arguments[EMULATOR_ARG_SLOTS];
static char clock_text[256];
static char skip_text[256];
static char adjust_text[256];
static char bias_text[256];
static char save_path[SAVE_PATH_BYTES];

static int count;

void launch_reset_for_tests(void)
{
    memset(arguments, 0, sizeof arguments);
    memset(clock_text, 0, sizeof clock_text);
    memset(skip_text, 0, sizeof skip_text);
    memset(adjust_text, 0, sizeof adjust_text);
    memset(bias_text, 0, sizeof bias_text);
    memset(save_path, 0, sizeof save_path);
    count = 0;
}

static void add(const char *argument) { arguments[count++] = (char *)argument; }

static int format_fits(int length, size_t size) { return length >= 0 && (size_t)length < size; }

char *const *emulator_arguments(const char *emulator, const char *game_path)
{
    const struct option_values *o = &option_record;

    // The clock factor is a single-precision product, widened only for
    // printing.
    const float hundredth = 0.01f;
    float adjust = (float)o->cpu_percent * hundredth;

    snprintf(clock_text, sizeof clock_text, "%d", o->clock_mhz);
    snprintf(skip_text, sizeof skip_text, "%d", o->frame_skip);
    snprintf(adjust_text, sizeof adjust_text, "%f", (double)adjust);
    snprintf(bias_text, sizeof bias_text, "%d", o->cpu_bias);
    if (!format_fits(snprintf(save_path, sizeof save_path, "save/%s.sav", game_file_name(game_path)), sizeof save_path))
        return NULL;

    count = 0;
    add(emulator);
    add("-clock");
    add(clock_text);
    if (o->ram_tweaks != 0)
        add("-ramtweaks");
    if (o->frame_limit != 0) {
        add("-framelimit");
        add("1");
    }
    add("-skip");
    add(skip_text);
    if (o->interlace == 1)
        add("-interlace");
    else if (o->interlace == 2)
        add("-progressive");
    if (o->sound == 0)
        add("-silent");
    if (o->sound == 2 || o->sound == 4)
        add("-xa");
    if (o->sound == 3 || o->sound == 4)
        add("-cdda");
    add("-adjust");
    add(adjust_text);
    add("-bias");
    add(bias_text);
    if (o->interpreter != 0)
        add("-interpreter");
    if (o->cpu_type == 1)
        add("-pal");
    else if (o->cpu_type == 2)
        add("-ntsc");
    if (o->cpu_core == 1)
        add("-bios");
    else if (o->cpu_core == 2)
        add("-secure_writes");
    static const char *const fixes[] = {NULL, "-sioirq", "-spuirq", "-rcntfix", "-vsyncwa", "-abbey"};
    if (o->game_fix >= 1 && o->game_fix <= 5)
        add(fixes[o->game_fix]);
    if (o->alt_fps != 0)
        add("-alt_fps");
    add("-frontend");
    add(launcher_file_name);
    add(strstr(game_path, "exec/") != NULL ? "-file" : "-iso");
    add(game_path);
    add("-savestate");
    add(save_path);
    if (o->auto_save != 0)
        add("-autosavestate");
    arguments[count] = NULL;
    return arguments;
}

void launch_emulator(const char *emulator, const char *game_path)
{
    char *const *argv = emulator_arguments(emulator, game_path);
    if (argv == NULL) {
        // The scan lists no game whose save-state path would not fit.
        wiz_deinit();
        errno = ENAMETOOLONG;
        return;
    }
    for (int i = 0; argv[i] != NULL; i++)
        printf("%s ", argv[i]);
    printf("\n");
    wiz_deinit();
    sys_execv(emulator, argv);
}
