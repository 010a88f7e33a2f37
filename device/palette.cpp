// The palette table (a copy of layer 1's colours, each entry with a pending
// flag), its upload through the palette port, the default palette, and the
// built-in full-screen pictures.
#include <string.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"

struct wiz_palette_entry wiz_palette[256];

enum {
    PICTURE_PALETTE = 54,                // 256 entries of blue, green, red, 0
    PICTURE_PIXELS = 1078,               // rows bottom-up, 320 bytes each
};

void wiz_palette_commit(void)
{
    for (uint32_t k = 0; k < 256; k++) {
        if (wiz_palette[k].pending == 0)
            continue;
        wiz_palette[k].pending = 0;
        reg_write32(wiz_registers, MLC_L1_PALETTE,
                    field_prep(MLC_PALETTE_INDEX, k) | field_prep(MLC_PALETTE_COLOUR, wiz_palette[k].colour));
    }
    reg_set_bits32(wiz_registers, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
}

void wiz_palette_reset(void)
{
    for (int k = 0; k < 256; k++) {
        wiz_palette[k].colour = 0x0000;
        wiz_palette[k].pending = 1;
    }
    wiz_palette[255].colour = 0xFFFF;
    wiz_palette_commit();
}

void show_picture(const unsigned char *picture)
{
    uint8_t *page = wiz_draw_page();

    for (int k = 0; k < 256; k++) {
        const unsigned char *bgr = picture + PICTURE_PALETTE + 4 * k;
        unsigned blue = bgr[0], green = bgr[1], red = bgr[2];
        wiz_palette[k].colour = (uint16_t)(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        wiz_palette[k].pending = 1;
    }
    wiz_palette_commit();

    for (int y = 0; y < WIZ_SCREEN_HEIGHT; y++)
        memcpy(page + y * WIZ_SCREEN_WIDTH, picture + PICTURE_PIXELS + (WIZ_SCREEN_HEIGHT - 1 - y) * WIZ_SCREEN_WIDTH,
               WIZ_SCREEN_WIDTH);
}
