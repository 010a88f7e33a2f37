// Which names are games, and the parts of a catalogue entry.
#include <string.h>

#include "launcher/launcher.h"
#include "launcher/game_names.h"

// Judges a name by gathering the marks of every dot in it, so "a.iso.cfg" is refused in isos/
// although it holds ".iso", and strips the folder prefix from a catalogue entry.
int game_name_matches(const char *directory, const char *name)
{
    unsigned seen = 0;
    for (const char *dot = strchr(name, '.'); dot != NULL; dot = strchr(dot + 1, '.'))
        seen |= look_after_dot((const unsigned char *)dot + 1);
    if (strcmp(directory, "isos") == 0)
        return game_looks_listed(FOLDER_ISOS, seen);
    if (strcmp(directory, "exec") == 0)
        return game_looks_listed(FOLDER_EXEC, seen);
    return 0;
}

int game_name_fits(const char *name) { return game_length_fits(strlen(name)); }

const char *game_file_name(const char *entry)
{
    size_t prefix = GAME_PREFIX_LENGTH;
    // An entry shorter than the prefix yields its own terminator, an empty name.
    size_t length = strnlen(entry, prefix);
    return entry + length;
}
