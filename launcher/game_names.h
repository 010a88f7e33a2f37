// Inside the launcher: which directory entries are games. The rules look at
// the three bytes after each dot of a name: the scan (catalogue.cpp) finds
// the dots as it copies the name, game_name_matches as it walks it.
#pragma once

#include <stddef.h>
#include <string.h>

#include "launcher/launcher.h"

enum game_folder { FOLDER_ISOS, FOLDER_EXEC };

// What the three bytes after a dot say, as bits.
enum { LOOK_DISC = 1, LOOK_CFG = 2, LOOK_EXE = 4 };

// AFTER points past a dot; the name's end stops the comparison before
// anything beyond it is read.
static inline unsigned look_after_dot(const unsigned char *after)
{
    switch (after[0]) {
    case 'b':
        return after[1] == 'i' && after[2] == 'n' ? LOOK_DISC : 0;
    case 'i':
        return (after[1] == 'm' && after[2] == 'g') || (after[1] == 's' && after[2] == 'o') ? LOOK_DISC : 0;
    case 'm':
        return after[1] == 'd' && after[2] == 'f' ? LOOK_DISC : 0;
    case 'c':
        return after[1] == 'f' && after[2] == 'g' ? LOOK_CFG : 0;
    case 'e':
        return after[1] == 'x' && after[2] == 'e' ? LOOK_EXE : 0;
    default:
        return 0;
    }
}

// Each test is a case-sensitive substring of a dot and three bytes, and each
// such substring starts at a dot, so the bits of a name's dots decide: in
// isos/ a disc's extension and no ".cfg" anywhere, in exec/ ".exe".
static inline int game_looks_listed(enum game_folder folder, unsigned seen)
{
    return folder == FOLDER_EXEC ? (seen & LOOK_EXE) != 0 : (seen & (LOOK_DISC | LOOK_CFG)) == LOOK_DISC;
}

// Whether a name of this length fits its entry, its configuration path and
// its save-state path: the longest of the three bounds each of them.
static inline int game_length_fits(size_t length)
{
    return GAME_PREFIX_LENGTH + length < GAME_PATH_BYTES && strlen("conf/") + length + strlen(".cfg") < CONFIG_PATH_BYTES &&
           strlen("save/") + length + strlen(".sav") < SAVE_PATH_BYTES;
}
