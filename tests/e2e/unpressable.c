/* A program of the device library alone, without the simulator's front end:
 * it waits for a press that nothing can make (the validation layer says so). */
#include <stdio.h>

#include "korvalen/wiz.h"

int main(void)
{
    if (wiz_init(8, 22050, 16, 0) != 0)
        return 1;
    wiz_flip();
    printf("unpressable: pressed %#x\n", (unsigned)wiz_wait_press(0));
    wiz_deinit();
    return 0;
}
