/* The device layer from C: start-up, the flip after it, a picture and a
   text, the buttons, the tuning facility and the allocator, shut-down. On
   the simulator's front end (korvalen/sim_main.h) the same main runs on the
   simulated handheld with the simulator's options. */
#include <stdint.h>
#include <stdio.h>

#include "korvalen/pollux_set.h"
#include "korvalen/sim_main.h"
#include "korvalen/version.h"
#include "korvalen/wiz.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    if (wiz_init(8, 22050, 16, 0) != 0)
        return 1;
    wiz_flip();
    show_picture(wiz_background_picture);
    wiz_text(24, 40, "hello from C");
    wiz_flip();

    int picture_rows_on_words = (uintptr_t)(wiz_background_picture + 1078) % 4 == 0;
    int tuned = pollux_set(wiz_registers, "cpuclk=533");
    void *block = region_alloc(4096);
    uint32_t buttons = wiz_buttons(0) & WIZ_BUTTONS_ANY;
    region_free(block);
    wiz_deinit();
    printf("hello %s: rows on words %d, tuned %d, block %s, buttons %u\n", KORVALEN_VERSION_STRING,
           picture_rows_on_words, tuned, block != NULL ? "yes" : "no", (unsigned)buttons);
    return 0;
}
