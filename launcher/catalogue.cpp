// The game catalogue and its scan of isos/ and exec/.
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include "launcher/launcher.h"

char game_catalogue[GAME_SLOTS][GAME_SLOT_BYTES];
int32_t game_count;

int game_name_matches(const char *directory, const char *name)
{
    if (strcmp(directory, "isos") == 0)
        return (strstr(name, ".bin") != NULL || strstr(name, ".img") != NULL || strstr(name, ".mdf") != NULL ||
                strstr(name, ".iso") != NULL) &&
               strstr(name, ".cfg") == NULL;
    if (strcmp(directory, "exec") == 0)
        return strstr(name, ".exe") != NULL;
    return 0;
}

const char *game_file_name(const char *entry)
{
    size_t prefix = GAME_PREFIX_LENGTH;
    size_t length = strnlen(entry, prefix);
    return entry + length;
}

int game_name_fits(const char *name)
{
    // The longest of the three derived texts bounds each of them; the slot
    // holds the prefix and the name.
    size_t length = strlen(name);
    return GAME_PREFIX_LENGTH + length < GAME_SLOT_BYTES &&
           strlen("conf/") + length + strlen(".cfg") < CONFIG_PATH_BYTES &&
           strlen("save/") + length + strlen(".sav") < SAVE_PATH_BYTES;
}

static void scan_directory(const char *directory)
{
    DIR *listing = opendir(directory);
    if (listing == NULL)
        return;
    struct dirent *entry;
    while (game_count < GAME_SLOTS && (entry = readdir(listing)) != NULL) {
        if (!game_name_matches(directory, entry->d_name) || !game_name_fits(entry->d_name))
            continue;
        int length = snprintf(game_catalogue[game_count], GAME_SLOT_BYTES, "%s/%s", directory, entry->d_name);
        if (length < 0 || length >= GAME_SLOT_BYTES)
            continue;
        game_count++;
    }
    closedir(listing);
}

void scan_games(void)
{
    scan_directory("isos");
    scan_directory("exec");
}
