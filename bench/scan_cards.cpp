// Card folders for the scan's benchmark and its floor; see scan_cards.h.
#include "bench/scan_cards.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const folders[2] = {"isos", "exec"};

// The name of entry I of a folder: a game, or one of the files beside games.
void entry_name(char *name, size_t size, int folder, int i, int game)
{
    static const char *const others[2][2] = {{"cue", "txt"}, {"txt", "sav"}};
    if (game)
        snprintf(name, size, folder == 0 ? "Some Game Title %05d.bin" : "Some Program %05d.exe", i);
    else
        snprintf(name, size, folder == 0 ? "Some Game Title %05d.%s" : "Some Program %05d.%s", i,
                 others[folder][i % 2]);
}

// Adds to *games without clearing it, so the caller zeroes the count first. A failure returns at
// once and leaves what was already made for the caller to remove.
int make_files(const struct scan_card *card, int mostly_not_matching, int *games)
{
    char path[192];
    for (int folder = 0; folder < 2; folder++) {
        snprintf(path, sizeof path, "%s/%s", card->root, folders[folder]);
        if (mkdir(path, 0755) != 0) {
            perror(path);
            return -1;
        }
        for (int i = 0; i < card->entries / 2; i++) {
            // With 2000 entries, mostly not matching, each folder gets 1000 files and every tenth
            // is a game: 100 per folder, 200 in all.
            int game = !mostly_not_matching || i % 10 == 0;
            char name[64];
            entry_name(name, sizeof name, folder, i, game);
            snprintf(path, sizeof path, "%s/%s/%s", card->root, folders[folder], name);
            // O_EXCL refuses a name that already exists, so each file counted is a new one.
            int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) {
                perror(path);
                return -1;
            }
            close(fd);
            *games += game;
        }
    }
    return 0;
}

}  // namespace

int scan_card_make(struct scan_card *card, int entries, int mostly_not_matching)
{
    const char *tmp = getenv("TMPDIR");
    // mkdtemp needs the six X at the very end and overwrites them in root. A TMPDIR too long for
    // root cuts them off, and mkdtemp then fails.
    snprintf(card->root, sizeof card->root, "%s/korvalen-scan-XXXXXX", tmp != NULL && *tmp != '\0' ? tmp : "/tmp");
    if (mkdtemp(card->root) == NULL) {
        perror(card->root);
        return -1;
    }
    // Set before any file is made, because scan_card_remove takes its loop bound from it when
    // make_files fails halfway.
    card->entries = entries;
    card->games = 0;
    if (make_files(card, mostly_not_matching, &card->games) != 0) {
        scan_card_remove(card);
        return -1;
    }
    return 0;
}

// The card doesn't record which entries are games, so both possible names are tried for each
// number. An unlink of a name that was never made just fails, which also lets this clear a
// half-made card.
void scan_card_remove(const struct scan_card *card)
{
    char path[192];
    for (int folder = 0; folder < 2; folder++) {
        for (int i = 0; i < card->entries / 2; i++)
            for (int game = 0; game < 2; game++) {
                char name[64];
                entry_name(name, sizeof name, folder, i, game);
                snprintf(path, sizeof path, "%s/%s/%s", card->root, folders[folder], name);
                unlink(path);
            }
        snprintf(path, sizeof path, "%s/%s", card->root, folders[folder]);
        rmdir(path);
    }
    rmdir(card->root);
}

int scan_floor(void)
{
    int entries = 0;
    for (int folder = 0; folder < 2; folder++) {
        DIR *listing = opendir(folders[folder]);
        // A folder that cannot be opened adds nothing to the count.
        if (listing == NULL)
            continue;
        while (readdir(listing) != NULL)
            entries++;
        closedir(listing);
    }
    return entries;
}
