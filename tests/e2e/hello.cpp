// A small program for the handheld other than the launcher, built unchanged
// for the handheld and for the simulator's front end: it says where it runs,
// greets on the screen with its arguments below, and ends at the first
// press, with status 0 for A and 7 for any other button.
#include <stdio.h>
#include <unistd.h>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

int main(int argc, char **argv)
{
    if (wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "hello: cannot start the device layer\n");
        return 1;
    }
    char folder[4096];
    printf("hello: in %s\n", getcwd(folder, sizeof folder) != NULL ? folder : "?");
    // After start-up the draw page is the page shown: the first flip makes
    // it the hidden one, so that what is drawn next shows at the flip after.
    wiz_flip();
    wiz_text(16, 16, "HELLO, HANDHELD");
    for (int i = 1; i < argc && i < 20; i++)
        wiz_text(16, 16 + 10 * i, argv[i]);
    wiz_flip();
    uint32_t pressed = wiz_wait_press(0);
    printf("hello: pressed %#x\n", (unsigned)pressed);
    wiz_deinit();
    return pressed == WIZ_BUTTON_A ? 0 : 7;
}
