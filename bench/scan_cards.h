// Card folders for the catalogue scan's benchmark, and the scan's floor.
//
// A card here is a temporary folder with isos/ and exec/ holding empty files
// named like games: half of the entries in each folder, disc images in
// isos/ and programs in exec/, or, when most do not match, one in ten of
// them and cue sheets and notes for the rest. The floor is what any scan of
// the same folders must do: a plain opendir/readdir loop over both that
// only counts the entries.
//
// Plain code on purpose: it runs on the ARM under qemu, built with musl.
#pragma once

#include <stddef.h>

struct scan_card {
    char root[64];
    int entries;     // files in isos/ and exec/ together
    int games;       // those the launcher lists
};

// Makes the card under TMPDIR (or /tmp); 0, or -1 with a message.
int scan_card_make(struct scan_card *card, int entries, int mostly_not_matching);

// Removes the card's files and folders.
void scan_card_remove(const struct scan_card *card);

// The entries that readdir gives in isos/ and exec/ of the working
// directory, "." and ".." included.
int scan_floor(void);
