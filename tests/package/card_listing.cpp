// Prints the catalogue that the launcher's own scan builds from a card
// folder, one entry a line: the package test asks it which of the package's
// files the launcher would take for games.
//
//     card_listing CARD_DIR
#include <stdio.h>
#include <unistd.h>

#include "launcher/launcher.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: card_listing CARD_DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    scan_games();
    for (int i = 0; i < game_count; i++)
        printf("%s\n", game_entry(i));
    return 0;
}
