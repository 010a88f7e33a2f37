// The program entry and its start-up sequence, the empty-catalogue message,
// and the two ways out that are not the emulator: the system menu and a
// failure message.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "platform/sys.h"

int32_t selection;
char selected_path[GAME_PATH_BYTES];
char emulator_name[EMULATOR_NAME_BYTES] = EMULATOR_NAME;
const char launcher_file_name[] = "korvalen.gpe";

void launcher_fail(const char *what, int error)
{
    fprintf(stderr, "%s: cannot start %s: %s\n", launcher_file_name, what,
            error != 0 ? strerror(error) : "unknown error");
    exit(1);
}

void exit_to_menu(void)
{
    wiz_deinit();
    // The menu is named relative to its folder: were the change refused, the
    // name would resolve on the card, where anyone can plant a program.
    if (sys_chdir("/usr/gp2x") == 0)
        sys_execl("gp2xmenu", "gp2xmenu", (char *)NULL);
    // The device layer is shut down: nothing may be drawn any more.
    launcher_fail("gp2xmenu", errno);
}

static void show_splash(const unsigned char *picture)
{
    show_picture(picture);
    wiz_flip();
    wiz_delay_ticks(2000000);
}

[[noreturn]] static void no_games(void)
{
    // The draw page is the one that holds the title picture.
    wiz_flip();
    wiz_text(35, 110, "ERROR: NO AVAILABLE GAMES FOUND");
    wiz_flip();
    wiz_wait_press(0);
    exit_to_menu();
}

void launcher_main(void)
{
    errno = 0;
    if (wiz_init(8, 22050, 16, 0) != 0)
        launcher_fail("the device layer", errno);
    wiz_flip();
    show_splash(wiz_banner_picture);
    show_splash(wiz_title_picture);
    scan_games();
    if (game_count == 0)
        no_games();
    wiz_flip();
    game_list_screen();
}
