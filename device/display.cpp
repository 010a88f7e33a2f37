// Display layers: two pages per layer, shown in turn by changing the layer's
// page address register (never by copying), the screen geometry, and the
// wait for the display controller's frame flag.
#include <fcntl.h>
#include <stdio.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/sys.h"
#include "tuning/pollux_set.h"

struct wiz_layer wiz_layers[2];

struct layer_registers {
    uint32_t first_page;                 // physical
    uint32_t second_page;                // physical
    uint32_t address;                    // page address register
    uint32_t control;                    // control register, bit 4 commits
};

static const struct layer_registers layer_registers[2] = {
    {WIZ_L0_FIRST_PAGE, WIZ_L0_SECOND_PAGE, MLC_L0_ADDRESS, MLC_L0_CONTROL},
    {WIZ_L1_FIRST_PAGE, WIZ_L1_SECOND_PAGE, MLC_L1_ADDRESS, MLC_L1_CONTROL},
};

void wiz_layer_flip(uint32_t layer, int rewind)
{
    const struct layer_registers *regs = &layer_registers[layer != 0];
    struct wiz_layer *l = &wiz_layers[layer != 0];

    l->page_state = rewind ? 0 : 1 - l->page_state;
    reg_write32(wiz_registers, regs->address, l->page_state ? regs->second_page : regs->first_page);
    reg_set_bits32(wiz_registers, regs->control, MLC_LAYER_COMMIT);
    if (rewind)
        l->draw_page = l->first_page;     // drawing goes straight to the screen
    else
        l->draw_page = l->page_state ? l->first_page : l->second_page;
}

void wiz_flip(void) { wiz_layer_flip(1, 0); }

void wiz_rewind(void) { wiz_layer_flip(1, 1); }

int wiz_screen_geometry(int width, int height)
{
    int32_t orientation;
    if (width == 320 && height == 240) {
        orientation = WIZ_FB_LANDSCAPE;
    } else if (width == 240 && height == 320) {
        orientation = WIZ_FB_PORTRAIT;
    } else {
        // No orientation exists for any other size: leave the panel alone.
        printf("Tried to set invalid screen size\n");
        return -1;
    }

    int fd = sys_open("/dev/fb0", O_RDWR);
    if (fd >= 0) {
        int32_t words[2] = {orientation, 0};
        sys_ioctl(fd, WIZ_FB_ORIENTATION, words);
        sys_close(fd);
    }

    reg_write32(wiz_registers, MLC_SCREEN_SIZE,
                field_prep(MLC_SCREEN_WIDTH, (uint32_t)(width - 1)) | field_prep(MLC_SCREEN_HEIGHT, (uint32_t)(height - 1)));
    reg_set_bits32(wiz_registers, MLC_TOP_CONTROL, MLC_TOP_COMMIT);
    return pollux_set(wiz_registers, WIZ_LCD_TUNING);
}

void wiz_wait_frame(void)
{
    while ((reg_read16(wiz_registers, DPC_STATUS) & DPC_STATUS_FRAME) == 0) {
    }
    // The flag clears when it is written as 1.
    reg_set_bits16(wiz_registers, DPC_STATUS, DPC_STATUS_FRAME);
}
