/* A program that breaks a rule of the device layer from a function of its
 * own, for the validation layer's end-to-end test: it draws its score off
 * the bottom right of the page for three frames, with the sound running and
 * every frame shown, and then ends as a correct program does. */
#include <stdio.h>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

static short samples[735];
volatile int scores_drawn;

/* Not inlined, and not ending in the call: the call site lies in here. */
__attribute__((noinline)) void draw_score(void)
{
    wiz_text(316, 236, "HI");
    scores_drawn++;
}

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    if (wiz_init(8, 22050, 16, 0) != 0)
        return 1;
    wiz_flip();
    if (wiz_pcm_start() != 0)
        return 1;
    for (int frame = 0; frame < 3; frame++) {
        wiz_pcm_queue(samples, (int)sizeof samples);
        draw_score();
        wiz_flip();
        wiz_wait_frame();
    }
    wiz_pcm_stop();
    wiz_deinit();
    printf("misuser: done after %d scores\n", scores_drawn);
    return 0;
}
