// The per-game configuration file "conf/NAME.cfg": 14 comma-separated
// decimal integers in the order of the option record, nothing else.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "launcher/launcher.h"

#define CONFIG_FORMAT "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d"

// Never a configuration path: those all end in ".cfg".
const char config_temporary_path[] = "conf/.korvalen.tmp";

const char *config_path(const char *entry)
{
    static char path[CONFIG_PATH_BYTES];
    int length = snprintf(path, sizeof path, "conf/%s.cfg", game_file_name(entry));
    if (length < 0 || (size_t)length >= sizeof path)
        return NULL;
    return path;
}

void load_options(const char *entry)
{
    const char *path = config_path(entry);
    if (path == NULL)
        return;
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return;
    struct option_values *o = &option_record;
    // Fields after the first place where the text stops fitting keep their values.
    (void)fscanf(file, CONFIG_FORMAT, &o->clock_mhz, &o->ram_tweaks, &o->frame_limit, &o->frame_skip,
                 &o->interlace, &o->sound, &o->cpu_percent, &o->cpu_bias, &o->interpreter, &o->cpu_type,
                 &o->cpu_core, &o->game_fix, &o->alt_fps, &o->auto_save);
    fclose(file);
}

// Writes the record to the temporary file; 0 once it is complete on storage.
static int write_temporary(void)
{
    FILE *file = fopen(config_temporary_path, "w");
    if (file == NULL)
        return -1;
    const struct option_values *o = &option_record;
    int ok = fprintf(file, CONFIG_FORMAT, o->clock_mhz, o->ram_tweaks, o->frame_limit, o->frame_skip,
                     o->interlace, o->sound, o->cpu_percent, o->cpu_bias, o->interpreter, o->cpu_type,
                     o->cpu_core, o->game_fix, o->alt_fps, o->auto_save) >= 0;
    ok = fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : -1;
}

void save_options(const char *entry)
{
    const char *path = config_path(entry);
    // A file that exists but may not be written is left alone, as opening it
    // for writing would have failed.
    if (path != NULL && !(access(path, F_OK) == 0 && access(path, W_OK) != 0)) {
        if (write_temporary() != 0 || rename(config_temporary_path, path) != 0)
            remove(config_temporary_path);
    }
    sync();
}
