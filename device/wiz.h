// The device layer of the handheld: display layers and pages, palette and
// pictures, start-up and shut-down, delays, text, buttons and volume, sound
// streaming and the reserved-memory allocator, with the state they share.
#pragma once

#include <stdint.h>
#include <time.h>

#include "platform/buttons.h"

// ---- Shared sizes and the button word ------------------------------------

enum {
    WIZ_SCREEN_WIDTH = 320,
    WIZ_SCREEN_HEIGHT = 240,
    WIZ_PAGE_BYTES = 153600,             // one page of either layer
    WIZ_SHOWN_BYTES = 76800,             // what an 8-bit page shows
    WIZ_BLOCK_BYTES = 1024,
    WIZ_BLOCK_COUNT = 0x5800,            // blocks of the reserved region
    WIZ_PICTURE_BYTES = 77878,
};

// The buttons' roles in the launcher; the bits are in platform/buttons.h.
enum : uint32_t {
    WIZ_BUTTONS_CONFIRM = WIZ_BUTTON_SELECT | WIZ_BUTTON_A | WIZ_BUTTON_B,
    WIZ_BUTTONS_BACK = WIZ_BUTTON_MENU | WIZ_BUTTON_X | WIZ_BUTTON_Y,
};

// ---- State shared across the device layer ---------------------------------

// The register window (0x20000 bytes at physical 0xC0000000) and the
// reserved region (0x1600000 bytes at physical 0x2A00000), mapped by wiz_init.
extern volatile uint8_t *wiz_registers;
extern uint8_t *wiz_region_base;

// Descriptors of /dev/mem, /dev/dsp and /dev/mixer, in that order.
enum { WIZ_FD_MEM, WIZ_FD_DSP, WIZ_FD_MIXER, WIZ_FD_COUNT };
extern int wiz_fds[WIZ_FD_COUNT];

// One entry per 1 KiB block of the reserved region: the first block of a
// used run holds the run's length in blocks, every other entry 0.
extern int32_t wiz_block_table[WIZ_BLOCK_COUNT];

struct wiz_layer {
    uint8_t *first_page;
    uint8_t *second_page;
    uint32_t page_state;                 // 0: first page shown, 1: second
    uint8_t *draw_page;
    uint32_t row_length;                 // pixels per row
};
extern struct wiz_layer wiz_layers[2];

// Layer 1's draw page, which every drawing operation reads afresh.
static inline uint8_t *wiz_draw_page(void) { return wiz_layers[1].draw_page; }

struct wiz_palette_entry {
    uint16_t colour;                     // RGB565
    uint16_t pending;                    // not yet uploaded
};
extern struct wiz_palette_entry wiz_palette[256];

// The user's volume in percent, 1..100.
extern int wiz_volume;

// The built-in pictures: complete 320x240 8-bit BMP files, each placed so
// that its pixel rows (from byte 1078) start on word boundaries.
extern const unsigned char (&wiz_banner_picture)[WIZ_PICTURE_BYTES];
extern const unsigned char (&wiz_title_picture)[WIZ_PICTURE_BYTES];
extern const unsigned char (&wiz_background_picture)[WIZ_PICTURE_BYTES];

// The 8x8 font: 128 glyphs, row 0 first, bit 7 the leftmost pixel.
extern const uint8_t wiz_font[128 * 8];

// ---- Display layers, pages and geometry -----------------------------------

// Physical addresses of the layers' pages, at the start of the reserved region.
enum : uint32_t {
    WIZ_L0_FIRST_PAGE = 0x02A00000,
    WIZ_L0_SECOND_PAGE = 0x02A25800,
    WIZ_L1_FIRST_PAGE = 0x02A4B000,
    WIZ_L1_SECOND_PAGE = 0x02A70800,
};

// The framebuffer driver's orientation request: two 32-bit words.
enum : unsigned long { WIZ_FB_ORIENTATION = 0x4008445A };
enum { WIZ_FB_LANDSCAPE = 5, WIZ_FB_PORTRAIT = 6 };

// The LCD timings and display clock divider of the panel at 320x240.
#define WIZ_LCD_TUNING "lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9"

void wiz_layer_flip(uint32_t layer, int rewind);
void wiz_flip(void);
void wiz_rewind(void);
int wiz_screen_geometry(int width, int height);
void wiz_wait_frame(void);

// ---- Palette and pictures --------------------------------------------------

void wiz_palette_commit(void);
void wiz_palette_reset(void);
void show_picture(const unsigned char *picture);

// ---- Start-up and shut-down ------------------------------------------------

int wiz_init(int bpp, int rate, int bits, int stereo);
void wiz_deinit(void);
void wiz_layer_setup(int bpp);
void wiz_display_mode(int bpp);
void wiz_cpu_mhz(unsigned int mhz);
void *region_reserve(uint32_t address, uint32_t size);
// Whole 1 KiB blocks that size bytes take: 0 for 0, 1 for 1 to 1024, 2 for 1025.
uint32_t region_block_count(uint32_t size);

// ---- Delays ----------------------------------------------------------------

clock_t wiz_ticks(void);
void wiz_delay_ticks(unsigned int ticks);
void wiz_spin(unsigned int count);
void wiz_profile_mark(void);

// ---- Text --------------------------------------------------------------------

void wiz_glyphs(uint8_t *page, int x, int y, const char *text, int colour);
void wiz_text(int x, int y, const char *text);
void wiz_text_fmt(int x, int y, const char *format, ...) __attribute__((format(printf, 3, 4)));
void wiz_console_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void wiz_console_home(void);

// ---- Buttons and volume --------------------------------------------------------

uint32_t wiz_buttons(int index);
uint32_t wiz_wait_press(int index);
int wiz_mixer_volume(int left, int right);

// ---- Sound streaming -------------------------------------------------------

extern int wiz_pcm_rate;
extern int wiz_pcm_stereo;
int wiz_pcm_start(void);
void wiz_pcm_queue(const void *samples, int length);
void wiz_pcm_clear(void);
void wiz_pcm_stop(void);
void wiz_dsp_stereo(int mode);
void wiz_dsp_speed(int rate);

// ---- Reserved-memory allocator -------------------------------------------

void *region_alloc(uint32_t size);
void *region_calloc(uint32_t count, uint32_t size);
void *region_realloc(void *pointer, uint32_t size);
void region_free(void *pointer);
