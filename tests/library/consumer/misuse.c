/* A program that breaks a rule of the device layer: its glyph runs off the
 * page's right edge. Linked with the simulated device library, it hears of
 * it from the validation layer; the drawing is done all the same. */
#include <stdio.h>

#include "korvalen/wiz.h"

static uint8_t page[WIZ_PAGE_BYTES];

int main(void)
{
    wiz_glyphs(page, 316, 0, "A", 1);
    printf("drawn\n");
    return 0;
}
