// The game catalogue and its scan of isos/ and exec/.
//
// A card may hold any number of games, so the catalogue lives in one
// anonymous mapping that grows with the names: the entries' texts are packed
// from its start upwards, and the offset of each entry's text is stored from
// its end downwards, entry 0 in the last word, so that an entry is found at
// once. Growing doubles the mapping (mremap may move it) and moves the
// offsets to the new end; a failed growth leaves the mapping as it was.
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "launcher/launcher.h"
#include "launcher/game_names.h"
#include "launcher/launcher_testing.h"

static const size_t POOL_FIRST_BYTES = 64 * 1024;

int32_t game_count;

static char *pool;            // null until the first entry
static size_t pool_bytes;     // the mapping's length
static size_t text_bytes;     // used from the start by the entries' texts

static size_t *offsets_end(void) { return (size_t *)(void *)(pool + pool_bytes); }

const char *game_entry(int32_t index) { return pool + offsets_end()[-1 - index]; }

// Whether BYTES of text and one more offset fit the free middle of the pool.
static int pool_has_room(size_t bytes)
{
    return text_bytes + bytes + ((size_t)game_count + 1) * sizeof(size_t) <= pool_bytes;
}

// Makes room for BYTES of text and one more offset; -1 with errno if the
// pool cannot grow, leaving it as it was.
static int pool_grow(size_t bytes)
{
    if (game_count == INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    size_t needed = text_bytes + bytes + ((size_t)game_count + 1) * sizeof(size_t);
    size_t grown = pool_bytes != 0 ? pool_bytes : POOL_FIRST_BYTES;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2) {
            errno = ENOMEM;
            return -1;
        }
        grown *= 2;
    }
    void *mapping = pool == NULL ? mmap(NULL, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(pool, pool_bytes, grown, MREMAP_MAYMOVE);
    if (mapping == MAP_FAILED)
        return -1;
    char *moved = (char *)mapping;
    size_t listed = (size_t)game_count * sizeof(size_t);
    memmove(moved + grown - listed, moved + pool_bytes - listed, listed);
    pool = moved;
    pool_bytes = grown;
    return 0;
}

// Lists the entry at START of the pool: the prefix, a name of LENGTH bytes
// and its terminator.
static void commit_entry(size_t start, size_t length)
{
    offsets_end()[-1 - game_count] = start;
    text_bytes = start + GAME_PREFIX_LENGTH + length + 1;
    game_count++;
}

// Out of line, so that the loop below stays a load, a store, a compare and
// a branch per byte.
__attribute__((noinline)) static unsigned dot_bits(const unsigned char *after) { return look_after_dot(after); }

// Copies NAME and its terminator to TO in one pass that also finds its
// length and gathers in *SEEN the bits of its dots.
static size_t copy_name(char *to, const char *name, unsigned *seen)
{
    const unsigned char *from = (const unsigned char *)name;
    unsigned char *copy = (unsigned char *)to;
    unsigned dots = 0;
    for (;;) {
        unsigned c = *from++;
        *copy++ = (unsigned char)c;
        if (c > '.')   // most bytes: neither a dot nor the end
            continue;
        if (c == '\0')
            break;
        if (c == '.')
            dots |= dot_bits(from);
    }
    *seen = dots;
    return (size_t)(copy - (unsigned char *)to) - 1;
}

int game_catalogue_add(const char *directory, const char *name)
{
    size_t length = strlen(name);
    if (!game_length_fits(length))
        return 0;
    size_t bytes = GAME_PREFIX_LENGTH + length + 1;
    if (!pool_has_room(bytes) && pool_grow(bytes) != 0)
        return -1;
    char *text = pool + text_bytes;
    memcpy(text, directory, GAME_PREFIX_LENGTH - 1);
    text[GAME_PREFIX_LENGTH - 1] = '/';
    memcpy(text + GAME_PREFIX_LENGTH, name, length + 1);
    commit_entry(text_bytes, length);
    return 1;
}

// Lists the directory's games; -1 with errno when the catalogue could not
// grow. Each name is copied into the pool as it is looked at, and listed by
// keeping the copy.
static int scan_directory(const char *directory, enum game_folder folder)
{
    DIR *listing = opendir(directory);
    if (listing == NULL)
        return 0;
    // The scan's entries start on a word, so that the directory's name goes
    // in as one word before the '/'.
    uint32_t head;
    memcpy(&head, directory, sizeof head);
    int result = 0;
    struct dirent *entry;
    while ((entry = readdir(listing)) != NULL) {
        // The entry's record holds the name and its terminator: with that
        // much room and the prefix's, the copy stays inside the pool.
        size_t start = (text_bytes + 3) & ~(size_t)3;
        size_t room = start - text_bytes + GAME_PREFIX_LENGTH + entry->d_reclen;
        if (!pool_has_room(room) && pool_grow(room) != 0) {
            result = -1;
            break;
        }
        char *text = pool + start;
        unsigned seen;
        size_t length = copy_name(text + GAME_PREFIX_LENGTH, entry->d_name, &seen);
        if (!game_looks_listed(folder, seen) || !game_length_fits(length))
            continue;
        memcpy(__builtin_assume_aligned(text, sizeof head), &head, sizeof head);
        text[sizeof head] = '/';
        commit_entry(start, length);
    }
    int error = errno;
    closedir(listing);
    errno = error;
    return result;
}

void scan_games(void)
{
    if (scan_directory("isos", FOLDER_ISOS) == 0 && scan_directory("exec", FOLDER_EXEC) == 0)
        return;
    fprintf(stderr, "%s: only the first %d games are listed: %s\n", launcher_file_name, (int)game_count,
            strerror(errno));
}

void catalogue_reset_for_tests(void)
{
    if (pool != NULL)
        munmap(pool, pool_bytes);
    pool = NULL;
    pool_bytes = 0;
    text_bytes = 0;
    game_count = 0;
}
