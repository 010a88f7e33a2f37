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
#include "tuning/pollux_set.h"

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

enum {
    // A number of 11 significant digits or more saturates, so the first 20
    // tell its value as well as all of them would.
    NUMBER_DIGITS = 20,
    NUMBER_TEXT_BYTES = 1 + NUMBER_DIGITS + 1,   // a sign, the digits, NUL
};

// One "%d" of the file's format: white space, an optional sign, at least
// one digit. The stream gives the number's text and tune_scan_int its value,
// by the rule the tuning strings follow: beyond the 32-bit range it
// saturates, where fscanf would leave it undefined and the C libraries of
// the two builds would differ. Leading zeros are dropped and digits past
// NUMBER_DIGITS stand for a number that saturates anyway, so a number of any
// length, after any amount of white space, reads as it would whole.
static int read_number(FILE *file, int32_t *value)
{
    char text[NUMBER_TEXT_BYTES];
    int length = 0;
    int c = getc(file);
    while (isspace(c))
        c = getc(file);
    if (c == '-' || c == '+') {
        text[length++] = (char)c;
        c = getc(file);
    }
    int zeros = 0;
    for (; c == '0'; c = getc(file))
        zeros = 1;
    int digits = 0;
    for (; isdigit(c); c = getc(file))
        if (digits < NUMBER_DIGITS)
            text[length + digits++] = (char)c;
    length += digits;
    if (digits == 0 && zeros)
        text[length++] = '0';
    text[length] = '\0';
    if (c != EOF)
        ungetc(c, file);
    return tune_scan_int(text, value) != NULL;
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
