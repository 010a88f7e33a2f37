// The per-game configuration file "conf/NAME.cfg": 14 comma-separated
// decimal integers in the order of the option record, nothing else.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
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

// The configuration file for reading, or null. Only a regular file is one:
// the open never waits (a FIFO at the name would block it for good), and a
// FIFO, a directory or a device counts as missing.
static FILE *open_regular(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return NULL;
    struct stat status;
    FILE *file = NULL;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        file = fdopen(fd, "r");
    if (file == NULL)
        close(fd);
    return file;
}

void load_options(const char *entry)
{
    const char *path = config_path(entry);
    if (path == NULL)
        return;
    FILE *file = open_regular(path);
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

enum { CONFIG_TEXT_BYTES = 256 };         // 14 numbers of up to 11 characters, 13 commas

// The record in the file's format; its length.
static size_t config_text(char *text)
{
    const struct option_values *o = &option_record;
    int length = snprintf(text, CONFIG_TEXT_BYTES, CONFIG_FORMAT, o->clock_mhz, o->ram_tweaks, o->frame_limit,
                          o->frame_skip, o->interlace, o->sound, o->cpu_percent, o->cpu_bias, o->interpreter,
                          o->cpu_type, o->cpu_core, o->game_fix, o->alt_fps, o->auto_save);
    return length > 0 ? (size_t)length : 0;
}

// Writes length bytes; returns how many were written before a failure.
static size_t write_all(int fd, const char *text, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return done;
}

// The temporary file written completely and on storage, with the old file's
// mode, then renamed over the old file, so that a failed or cut-off write
// leaves the old file as it was. 0 once the new file is in place.
static int replace_through_temporary(const char *path, const char *text, size_t length)
{
    // A file of our own: whatever stands at this name (a leftover, or a link
    // planted on the card) is never followed but removed, and the exclusive
    // create tried once more. A directory there cannot be removed.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = open(config_temporary_path, flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(config_temporary_path) == 0)
        fd = open(config_temporary_path, flags, 0666);
    if (fd < 0)
        return -1;
    int ok = write_all(fd, text, length) == length;
    struct stat old;
    if (ok && lstat(path, &old) == 0 && S_ISREG(old.st_mode))
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(config_temporary_path, path) == 0;
    if (!ok)
        unlink(config_temporary_path);
    return ok ? 0 : -1;
}

// The plain rewrite of the file itself, for when no temporary file can be
// made or written: no room for a second file, a folder that may not be
// written, something in the way at the temporary name. It saves wherever
// opening the file for writing would. Only a regular file in conf/ itself is
// written: a link planted at the name is not followed, and a FIFO neither
// blocks the open nor is written. The new text goes over the old before the
// file is cut to it, so a card where not one byte can be written keeps the
// old file whole; a write cut short leaves what it wrote, as the plain
// rewrite would. A file that this rewrite created and could not write one
// byte of is removed again: an empty file would only stand for the defaults.
static int rewrite_in_place(const char *path, const char *text, size_t length)
{
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    int created = 0;
    int fd = open(path, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path, flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return -1;
    struct stat status;
    size_t written = 0;
    int ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok)
        written = write_all(fd, text, length);
    if (written > 0)
        ok = ftruncate(fd, (off_t)written) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (created && written == 0)
        unlink(path);
    return ok && written == length ? 0 : -1;
}

void save_options(const char *entry)
{
    const char *path = config_path(entry);
    // A file that exists but may not be written is left alone, as opening it
    // for writing would have failed.
    if (path != NULL && (access(path, W_OK) == 0 || errno == ENOENT)) {
        char text[CONFIG_TEXT_BYTES];
        size_t length = config_text(text);
        if (replace_through_temporary(path, text, length) != 0)
            rewrite_in_place(path, text, length);
    }
    sys_sync();
}
