// The per-game configuration file "conf/NAME.cfg": 14 comma-separated
// decimal integers in the order of the option record, nothing else.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/launcher.h"
#include "platform/sys.h"
#include "tuning/pollux_set.h"

#define CONFIG_FORMAT "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d"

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

enum {
    TEMPORARY_PATH_BYTES = 64,
    PROCESS_ID_MAX = 0x7FFFFFFF,
};

#define TEMPORARY_PREFIX ".korvalen-"
#define TEMPORARY_SUFFIX ".tmp"

// Each process has a temporary of its own: two runs that save on one card at
// the same moment never write, remove or rename each other's file, so the
// name holds whichever complete file was renamed last. Never a configuration
// path: those all end in ".cfg".
const char *config_temporary_path(void)
{
    static char path[TEMPORARY_PATH_BYTES];
    snprintf(path, sizeof path, "conf/" TEMPORARY_PREFIX "%ld" TEMPORARY_SUFFIX, (long)getpid());
    return path;
}

// The process a temporary's name gives, or 0 if the name is not one.
static long temporary_owner(const char *name)
{
    size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    if (strncmp(name, TEMPORARY_PREFIX, prefix) != 0 || !isdigit((unsigned char)name[prefix]))
        return 0;
    long pid = 0;
    const char *c = name + prefix;
    for (; isdigit((unsigned char)*c); c++) {
        int digit = *c - '0';
        if (pid > (PROCESS_ID_MAX - digit) / 10)
            return 0;
        pid = pid * 10 + digit;
    }
    return strcmp(c, TEMPORARY_SUFFIX) == 0 ? pid : 0;
}

// A save cut off by its process dying leaves that process's temporary; once
// no process has that number any more, nobody will rename it, and it goes.
// A live process's temporary (another run saving now) is never touched.
static void remove_dead_temporaries(void)
{
    DIR *folder = opendir("conf");
    if (folder == NULL)
        return;
    struct dirent *item;
    while ((item = readdir(folder)) != NULL) {
        long pid = temporary_owner(item->d_name);
        if (pid <= 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char path[TEMPORARY_PATH_BYTES];
        int length = snprintf(path, sizeof path, "conf/%s", item->d_name);
        if (length > 0 && (size_t)length < sizeof path)
            unlink(path);
    }
    closedir(folder);
}

// The temporary file written completely and on storage, with the old file's
// mode, then renamed over the old file, so that a failed or cut-off write
// leaves the old file as it was. 0 once the new file is in place.
static int replace_through_temporary(const char *path, const char *text, size_t length)
{
    // A file of our own: whatever stands at this name (a leftover of a
    // process that had this number before, or a link planted on the card) is
    // never followed but removed, and the exclusive create tried once more.
    // A directory there cannot be removed.
    const char *temporary = config_temporary_path();
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = open(temporary, flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(temporary) == 0)
        fd = open(temporary, flags, 0666);
    if (fd < 0)
        return -1;
    int ok = write_all(fd, text, length) == length;
    struct stat old;
    if (ok && lstat(path, &old) == 0 && S_ISREG(old.st_mode))
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary, path) == 0;
    if (!ok)
        unlink(temporary);
    return ok ? 0 : -1;
}

// The plain rewrite of the file itself, for when no temporary file can be
// made or written: no room for a second file, a folder that may not be
// written, something in the way at the temporary name. It saves wherever
// opening the file for writing would. Only a regular file in conf/ itself is
// written: a link planted at the name is not followed, and a FIFO neither
// blocks the open nor is written.
//
// A power cut may come between any two writes, and a file system may store a
// new length before the bytes or the bytes before the length. So no step
// changes both: a record that grows first grows the file (with zero bytes,
// which end the record for every reader) and is on storage so before its
// bytes go over the old record; one that shrinks goes over the old record
// with blanks up to the old length (the reader stops at the first blank
// after the 14th value) and is on storage before the file is cut to it.
// Every state between reads as the old record or as the new one.
//
// When the card takes fewer bytes than asked (a write cut short), the file
// keeps what was written, as the plain rewrite would, and a file that this
// rewrite created and could not write one byte of is removed again: an empty
// file would only stand for the defaults. A file grown for a record of
// which not one byte could be written gets its old length back.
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
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    off_t old_length = status.st_size;
    int grown = 0;
    if ((off_t)length > old_length && old_length > 0) {
        if (ftruncate(fd, (off_t)length) != 0 || fsync(fd) != 0) {
            ftruncate(fd, old_length);
            close(fd);
            return -1;
        }
        grown = 1;
    }
    // The new record, then blanks over the old one's tail (as far as one
    // buffer reaches: after them the reader reads no more).
    char padded[CONFIG_TEXT_BYTES];
    size_t count = length;
    memcpy(padded, text, length);
    while ((off_t)count < old_length && count < sizeof padded)
        padded[count++] = ' ';
    size_t written = write_all(fd, padded, count);
    int ok = written >= length;
    if (ok && count > length)
        ok = fsync(fd) == 0 && ftruncate(fd, (off_t)length) == 0;
    else if (!ok && written > 0)
        ftruncate(fd, (off_t)written);
    else if (written == 0 && grown)
        ftruncate(fd, old_length);
    ok = close(fd) == 0 && ok;
    if (created && written == 0)
        unlink(path);
    return ok ? 0 : -1;
}

void save_options(const char *entry)
{
    const char *path = config_path(entry);
    // A file that exists but may not be written is left alone, as opening it
    // for writing would have failed.
    if (path != NULL && (access(path, W_OK) == 0 || errno == ENOENT)) {
        char text[CONFIG_TEXT_BYTES];
        size_t length = config_text(text);
        remove_dead_temporaries();
        if (replace_through_temporary(path, text, length) != 0)
            rewrite_in_place(path, text, length);
    }
    sys_sync();
}
