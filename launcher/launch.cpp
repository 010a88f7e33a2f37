// The emulator's command line, its echo on standard output, and the exec.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/sys.h"

// Turns the option record and a chosen game into an argument vector, echoes it and hands the
// process over to the emulator. launch_emulator calls emulator_arguments, which first formats the
// numbers and the save path into the static emulator_command, then appends pointers to them
// through add. The vector refers to those texts until the exec, so they cannot be locals, and a
// second call overwrites the first vector.
struct emulator_command emulator_command;

// Stores the pointer, not a copy. At most 27 arguments are added, so they and the closing null
// stay well within the 255 slots.
static void add(const char *argument)
{
    emulator_command.arguments[emulator_command.count++] = (char *)argument;
}

// snprintf returns the length it wanted, or a negative value on error; a length equal to size
// already means a cut text, as the terminator needs a byte.
static int format_fits(int length, size_t size) { return length >= 0 && (size_t)length < size; }

char *const *emulator_arguments(const char *emulator, const char *game_path)
{
    const struct option_values *o = &option_record;
    struct emulator_command *c = &emulator_command;

    // The clock factor is a single-precision product, widened only for
    // printing.
    const float hundredth = 0.01f;
    float adjust = (float)o->cpu_percent * hundredth;

    snprintf(c->clock_text, sizeof c->clock_text, "%d", o->clock_mhz);
    snprintf(c->skip_text, sizeof c->skip_text, "%d", o->frame_skip);
    snprintf(c->adjust_text, sizeof c->adjust_text, "%f", (double)adjust);
    snprintf(c->bias_text, sizeof c->bias_text, "%d", o->cpu_bias);
    int save_length = snprintf(c->save_path, sizeof c->save_path, "save/%s.sav", game_file_name(game_path));
    if (!format_fits(save_length, sizeof c->save_path))
        return NULL;

    c->count = 0;
    add(emulator);
    add("-clock");
    add(c->clock_text);
    if (o->ram_tweaks != 0)
        add("-ramtweaks");
    if (o->frame_limit != 0) {
        add("-framelimit");
        add("1");
    }
    add("-skip");
    add(c->skip_text);
    if (o->interlace == 1)
        add("-interlace");
    else if (o->interlace == 2)
        add("-progressive");
    if (o->sound == 0)
        add("-silent");
    // Sound 2 gives -xa, 3 gives -cdda, 4 gives both, and 1 adds no sound switch.
    if (o->sound == 2 || o->sound == 4)
        add("-xa");
    if (o->sound == 3 || o->sound == 4)
        add("-cdda");
    add("-adjust");
    add(c->adjust_text);
    add("-bias");
    add(c->bias_text);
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
    // A file name holds no slash, so "exec/" can match only the folder prefix.
    add(strstr(game_path, "exec/") != NULL ? "-file" : "-iso");
    add(game_path);
    add("-savestate");
    add(c->save_path);
    if (o->auto_save != 0)
        add("-autosavestate");
    c->arguments[c->count] = NULL;
    return c->arguments;
}

void launch_emulator(const char *emulator, const char *game_path)
{
    char *const *argv = emulator_arguments(emulator, game_path);
    if (argv == NULL) {
        // The scan lists no game whose save-state path would not fit.
        wiz_deinit();
        // Set after wiz_deinit, so that nothing done there can replace the reason the caller
        // reports.
        errno = ENAMETOOLONG;
        return;
    }
    for (int i = 0; argv[i] != NULL; i++)
        printf("%s ", argv[i]);
    printf("\n");
    wiz_deinit();
    sys_execv(emulator, argv);
}
