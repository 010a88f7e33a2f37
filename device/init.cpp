// Start-up and shut-down of the handheld's hardware: the register window and
// the reserved region, the saved display registers, the CPU clock, the
// display pages and layer setup, the sound device and the mixer. Also the
// depth switch, which runs the layer setup again.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/soundcard.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/sys.h"

volatile uint8_t *wiz_registers;
int wiz_fds[WIZ_FD_COUNT];
enum { START_VOLUME = 100 };             // percent

int wiz_volume = START_VOLUME;

// The display registers start-up changes, saved before it changes anything
// and written back by shut-down in this order.
struct saved_register {
    uint32_t offset;
    int width;
};

using wiz_internal::SAVED_REGISTER_COUNT;
using wiz_internal::saved_register_values;

static const struct saved_register saved_registers[SAVED_REGISTER_COUNT] = {
    {MLC_L0_ADDRESS, 32}, {MLC_L1_ADDRESS, 32}, {MLC_L0_CONTROL, 32}, {MLC_L1_CONTROL, 32},
    {MLC_L0_HEXTENT, 32}, {MLC_L0_VEXTENT, 32}, {MLC_L1_HEXTENT, 32}, {MLC_L1_VEXTENT, 32},
    {MLC_SCREEN_SETTING, 32}, {MLC_L0_HSTRIDE, 32}, {MLC_L0_VSTRIDE, 32}, {MLC_L1_HSTRIDE, 32},
    {MLC_L1_VSTRIDE, 32}, {DPC_CONTROL, 16}, {MLC_SCREEN_SIZE, 32},
};

uint32_t wiz_internal::saved_register_values[SAVED_REGISTER_COUNT];

// The stretches of the reserved region that start-up takes: the four display
// pages, then everything up to physical 0x3000000.
struct reservation {
    uint32_t address;
    uint32_t bytes;
};

static const struct reservation reservations[5] = {
    {WIZ_L0_FIRST_PAGE, WIZ_PAGE_BYTES},
    {WIZ_L0_SECOND_PAGE, WIZ_PAGE_BYTES},
    {WIZ_L1_FIRST_PAGE, WIZ_PAGE_BYTES},
    {WIZ_L1_SECOND_PAGE, WIZ_PAGE_BYTES},
    {0x02A96000, 0x56A000},
};

enum {
    START_CPU_MHZ = 533,
    LOWEST_SOUND_RATE = 22050,
    START_MIXER_LEVEL = 0x5050,          // 80 left, 80 right
    LAYER_SETTLE_US = 100000,
};

static void commit_layer(uint32_t control)
{
    reg_set_bits32(wiz_registers, control, MLC_LAYER_COMMIT);
}

static void commit_screen(void)
{
    reg_set_bits32(wiz_registers, MLC_TOP_CONTROL, MLC_TOP_COMMIT);
}

void wiz_cpu_mhz(unsigned int mhz)
{
    // The multiplier's field keeps its low 10 bits; the whole register is replaced.
    uint32_t m = (uint32_t)mhz * 9u / 27u;
    reg_write32(wiz_registers, CLK_CPU_PLL, field_prep(CLK_PLL_P, CLK_PLL_P_VALUE) | field_prep(CLK_PLL_M, m));
    reg_set_bits32(wiz_registers, CLK_MODE, CLK_MODE_UPDATE);
    while (reg_read32(wiz_registers, CLK_MODE) & CLK_MODE_UPDATE) {
    }
}

void wiz_layer_setup(int bpp)
{
    wiz_screen_geometry(WIZ_SCREEN_WIDTH, WIZ_SCREEN_HEIGHT);

    reg_write32(wiz_registers, MLC_SCREEN_SETTING, 0);
    commit_screen();

    reg_write32(wiz_registers, MLC_L0_HEXTENT, WIZ_SCREEN_WIDTH - 1);
    reg_write32(wiz_registers, MLC_L0_VEXTENT, WIZ_SCREEN_HEIGHT - 1);
    commit_layer(MLC_L0_CONTROL);
    wiz_layers[0].row_length = WIZ_SCREEN_WIDTH;

    reg_write32(wiz_registers, MLC_L1_HEXTENT, WIZ_SCREEN_WIDTH - 1);
    reg_write32(wiz_registers, MLC_L1_VEXTENT, WIZ_SCREEN_HEIGHT - 1);
    commit_layer(MLC_L1_CONTROL);
    wiz_layers[1].row_length = WIZ_SCREEN_WIDTH;

    // Both layers get the same depth; only layer 1's words turn the layer on.
    int wide = bpp == 16;
    uint32_t pixel_bytes = wide ? 2 : 1;

    reg_write32(wiz_registers, MLC_L0_CONTROL, wide ? MLC_FORMAT_RGB565_L0 : MLC_FORMAT_PALETTE_L0);
    commit_layer(MLC_L0_CONTROL);
    reg_write32(wiz_registers, MLC_L0_HSTRIDE, pixel_bytes);
    reg_write32(wiz_registers, MLC_L0_VSTRIDE, pixel_bytes * wiz_layers[0].row_length);
    commit_layer(MLC_L0_CONTROL);

    reg_write32(wiz_registers, MLC_L1_CONTROL, wide ? MLC_FORMAT_RGB565_L1 : MLC_FORMAT_PALETTE_L1);
    commit_layer(MLC_L1_CONTROL);
    reg_write32(wiz_registers, MLC_L1_HSTRIDE, pixel_bytes);
    reg_write32(wiz_registers, MLC_L1_VSTRIDE, pixel_bytes * wiz_layers[1].row_length);
    commit_layer(MLC_L1_CONTROL);

    if (!wide)
        wiz_palette_reset();

    wiz_layer_flip(0, 1);
    wiz_layer_flip(1, 1);
    sys_usleep(LAYER_SETTLE_US);
}

// Both pages of layer 1 become zero; layer 1 then shows its first page and
// draws on it. Each page is cleared while it is hidden and shown cleared.
// The first one cleared is the hidden page, which is the draw page in steady
// use; right after start-up or a rewind the draw page is the shown page, and
// clearing it twice would leave the other page as it was.
static void clear_layer1(void)
{
    struct wiz_layer *l = &wiz_layers[1];
    memset(l->page_state ? l->first_page : l->second_page, 0, WIZ_PAGE_BYTES);
    wiz_flip();
    memset(wiz_draw_page(), 0, WIZ_PAGE_BYTES);
    wiz_flip();
    wiz_rewind();
}

void wiz_display_mode(int bpp)
{
    clear_layer1();
    wiz_layer_setup(bpp);
}

static void open_sound(int rate, int bits, int stereo)
{
    wiz_fds[WIZ_FD_DSP] = sys_open("/dev/dsp", O_WRONLY);
    wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);

    int value = bits;
    if (sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SETFMT, &value) == -1)
        printf("Error in SNDCTL_DSP_SETFMT\n");
    value = stereo;
    if (sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_STEREO, &value) == -1)
        printf("Error in SNDCTL_DSP_STEREO\n");
    value = rate > LOWEST_SOUND_RATE ? rate : LOWEST_SOUND_RATE;
    if (sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SPEED, &value) == -1)
        printf("Error in SNDCTL_DSP_SPEED\n");

    wiz_volume = START_VOLUME;
    value = START_MIXER_LEVEL;
    sys_ioctl(wiz_fds[WIZ_FD_MIXER], SOUND_MIXER_WRITE_PCM, &value);
}

int wiz_init(int bpp, int rate, int bits, int stereo)
{
    printf("wiz_init()... ");

    int mem = sys_open("/dev/mem", O_RDWR);
    wiz_fds[WIZ_FD_MEM] = mem;
    void *window = MAP_FAILED;
    if (mem >= 0)
        window = sys_mmap(NULL, REGISTER_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem, PHYS_REGISTERS);
    if (window == MAP_FAILED) {
        printf("Could not mmap hardware registers\n");
        return -1;
    }
    wiz_registers = (volatile uint8_t *)window;

    for (int i = 0; i < SAVED_REGISTER_COUNT; i++)
        saved_register_values[i] = saved_registers[i].width == 16 ? reg_read16(wiz_registers, saved_registers[i].offset)
                                                         : reg_read32(wiz_registers, saved_registers[i].offset);

    wiz_cpu_mhz(START_CPU_MHZ);

    void *region = sys_mmap(NULL, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem, PHYS_REGION);
    if (region == MAP_FAILED) {
        // No display register has been changed yet, so there is nothing to
        // put back (the CPU clock is never put back). Give the window up so
        // that nothing can use a page or block of the failed mapping.
        printf("Could not mmap reserved memory\n");
        sys_munmap((void *)wiz_registers, REGISTER_WINDOW_SIZE);
        wiz_registers = NULL;
        sys_close(mem);
        wiz_fds[WIZ_FD_MEM] = -1;
        return -1;
    }
    wiz_region_base = (uint8_t *)region;

    uint8_t *pages[5];
    for (int i = 0; i < 5; i++)
        pages[i] = (uint8_t *)region_reserve(reservations[i].address, reservations[i].bytes);
    wiz_layers[0].first_page = pages[0];
    wiz_layers[0].second_page = pages[1];
    wiz_layers[1].first_page = pages[2];
    wiz_layers[1].second_page = pages[3];
    for (int i = 0; i < 4; i++)
        memset(pages[i], 0, WIZ_PAGE_BYTES);

    wiz_layer_setup(bpp);
    open_sound(rate, bits, stereo);

    printf("OK\n");
    return 0;
}

void wiz_deinit(void)
{
    printf("wiz_deinit()... ");
    clear_layer1();

    for (int i = 0; i < SAVED_REGISTER_COUNT; i++) {
        if (saved_registers[i].width == 16)
            reg_write16(wiz_registers, saved_registers[i].offset, (uint16_t)saved_register_values[i]);
        else
            reg_write32(wiz_registers, saved_registers[i].offset, saved_register_values[i]);
    }
    commit_layer(MLC_L0_CONTROL);
    commit_layer(MLC_L1_CONTROL);
    commit_screen();

    sys_munmap((void *)wiz_registers, REGISTER_WINDOW_SIZE);
    sys_close(wiz_fds[WIZ_FD_MIXER]);
    sys_close(wiz_fds[WIZ_FD_DSP]);
    sys_close(wiz_fds[WIZ_FD_MEM]);

    // fflush(NULL) rather than fcloseall: standard output must stay usable.
    fflush(NULL);
    printf("OK\n");
    // An exec usually follows at once; keep the line from being lost with
    // the buffer when standard output is not a terminal.
    fflush(stdout);
}
