// The per-game configuration file "conf/NAME.cfg": 14 comma-separated
// decimal integers in the order of the option record, nothing else.
#include <ctype.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "launcher/launcher.h"
#include "platform/sys.h"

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

// One "%d" of the file's format, read the way a 32-bit C library reads it:
// white space, an optional sign, at least one digit. A number beyond the
// 32-bit range saturates there; fscanf leaves such a number undefined, and
// the C libraries of the two builds would read it differently.
static int read_number(FILE *file, int32_t *value)
{
    int c = getc(file);
    while (isspace(c))
        c = getc(file);
    int negative = c == '-';
    if (c == '-' || c == '+')
        c = getc(file);
    if (!isdigit(c)) {
        if (c != EOF)
            ungetc(c, file);
        return 0;
    }
    int64_t magnitude = 0;
    for (; isdigit(c); c = getc(file))
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (c - '0');
    if (c != EOF)
        ungetc(c, file);
    int64_t number = negative ? -magnitude : magnitude;
    *value = (int32_t)(number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : number);
    return 1;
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
    int32_t *const fields[OPTION_FIELDS] = {
        &o->clock_mhz, &o->ram_tweaks, &o->frame_limit, &o->frame_skip, &o->interlace, &o->sound, &o->cpu_percent,
        &o->cpu_bias, &o->interpreter, &o->cpu_type, &o->cpu_core, &o->game_fix, &o->alt_fps, &o->auto_save,
    };
    // The fields read before the first place where the text stops fitting
    // "%d,%d,...,%d" take the file's values; the others keep theirs.
    for (int i = 0; i < OPTION_FIELDS; i++) {
        if (!read_number(file, fields[i]))
            break;
        if (i + 1 < OPTION_FIELDS && getc(file) != ',')
            break;
    }
    fclose(file);
}

// Writes the record to the temporary file; 0 once it is complete on storage.
static int write_temporary(void)
{
    // A file of our own: whatever stands at this name (a leftover, or a link
    // planted on the card) is removed first and never followed.
    unlink(config_temporary_path);
    int fd = open(config_temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        return -1;
    FILE *file = fdopen(fd, "w");
    if (file == NULL) {
        close(fd);
        return -1;
    }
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
            unlink(config_temporary_path);
    }
    sys_sync();
}
