// The device layer of the handheld: display layers and pages, palette and
// pictures, start-up and shut-down, delays, text, buttons and volume, sound
// streaming and the reserved-memory allocator, with the state they share.
// C11 and C++17; every name has C linkage.
//
// A program calls wiz_init once, first, and wiz_deinit once, last; every
// other operation here needs what wiz_init sets up (the register window, the
// reserved region and the device files), except the delays, wiz_glyphs on a
// page of the program's own and region_block_count. Everything runs on the
// program's one thread, but for the sound thread that wiz_pcm_start starts;
// nothing takes a lock.
//
// The screen has two pages per layer: one is shown while the program draws
// on the other (the draw page), and wiz_flip swaps them. Right after
// wiz_init the draw page is the page shown, so what is drawn then appears at
// once, and the first wiz_flip shows the other, blank page and hides it. The
// usual start is therefore wiz_init, then wiz_flip, then draw and wiz_flip
// for every frame.
//
// The version of these headers is in korvalen/version.h.
#ifndef KORVALEN_WIZ_H
#define KORVALEN_WIZ_H

#include <stdint.h>
#include <time.h>

#include "korvalen/buttons.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Shared sizes --------------------------------------------------------

enum {
    WIZ_SCREEN_WIDTH = 320,              // the screen in pixels, landscape
    WIZ_SCREEN_HEIGHT = 240,             // and its height
    WIZ_PAGE_BYTES = 153600,             // one page of either layer
    WIZ_SHOWN_BYTES = 76800,             // what an 8-bit page shows
    WIZ_BLOCK_BYTES = 1024,              // one block of the reserved region
    WIZ_BLOCK_COUNT = 0x5800,            // blocks of the reserved region
    WIZ_PICTURE_BYTES = 77878,           // a built-in picture's BMP file
};

// ---- State shared across the device layer ---------------------------------

// The register window (0x20000 bytes at physical 0xC0000000) and the
// reserved region (0x1600000 bytes at physical 0x2A00000), mapped by
// wiz_init. A program hands the window to pollux_set to tune the hardware.
extern volatile uint8_t *wiz_registers;
extern uint8_t *wiz_region_base;

// The places of /dev/mem, /dev/dsp and /dev/mixer in wiz_fds, in that order.
enum { WIZ_FD_MEM, WIZ_FD_DSP, WIZ_FD_MIXER, WIZ_FD_COUNT };
// Their descriptors, opened by wiz_init.
extern int wiz_fds[WIZ_FD_COUNT];

// One entry per 1 KiB block of the reserved region: the first block of a
// used run holds the run's length in blocks, every other entry 0.
extern int32_t wiz_block_table[WIZ_BLOCK_COUNT];

// A display layer's two pages, where they lie in the process, and which
// one is shown and which drawn on.
struct wiz_layer {
    uint8_t *first_page;                 // in the reserved region's mapping
    uint8_t *second_page;                // the same, for the second page
    uint32_t page_state;                 // 0: first page shown, 1: second
    uint8_t *draw_page;                  // the hidden page, or the first after a rewind
    uint32_t row_length;                 // pixels per row
};
// Layers 0 and 1, set up by wiz_init; the drawing operations use layer 1.
extern struct wiz_layer wiz_layers[2];

// Layer 1's draw page: 320x240 palette indices, rows of 320 bytes from the
// top (pixel x, y is byte y * 320 + x). A flip changes it, so read it afresh
// after every wiz_flip rather than keeping the pointer.
static inline uint8_t *wiz_draw_page(void) { return wiz_layers[1].draw_page; }

// One colour of layer 1's palette, and whether it still waits to be uploaded.
struct wiz_palette_entry {
    uint16_t colour;                     // RGB565: red in bits 11-15, blue in 0-4
    uint16_t pending;                    // not yet uploaded
};
// Layer 1's colours as the program last set them: entry k is palette index
// k. To change colours, store colour and set pending, then call
// wiz_palette_commit.
extern struct wiz_palette_entry wiz_palette[256];

// The user's volume in percent, 1..100.
extern int wiz_volume;

// The built-in pictures: complete 320x240 8-bit BMP files, the palette at
// byte 54 and the rows, bottom row first, from byte 1078. Each is placed so
// that its rows start on word boundaries, which puts the file itself two
// bytes past one: the declarations promise 2-byte alignment and no more.
extern const unsigned char wiz_banner_picture[WIZ_PICTURE_BYTES] __attribute__((aligned(2)));
extern const unsigned char wiz_title_picture[WIZ_PICTURE_BYTES] __attribute__((aligned(2)));
extern const unsigned char wiz_background_picture[WIZ_PICTURE_BYTES] __attribute__((aligned(2)));

// The 8x8 font: 128 glyphs of 8 bytes, row 0 first, bit 7 the leftmost pixel.
extern const uint8_t wiz_font[128 * 8];

// ---- Display layers, pages and geometry -----------------------------------

// Physical addresses of the layers' pages, at the start of the reserved region.
#define WIZ_L0_FIRST_PAGE 0x02A00000u
#define WIZ_L0_SECOND_PAGE 0x02A25800u
#define WIZ_L1_FIRST_PAGE 0x02A4B000u
#define WIZ_L1_SECOND_PAGE 0x02A70800u

// The framebuffer driver's orientation request on /dev/fb0: two 32-bit
// words, the orientation and 0.
#define WIZ_FB_ORIENTATION 0x4008445Aul
// The orientations it takes: 320x240 and 240x320.
enum { WIZ_FB_LANDSCAPE = 5, WIZ_FB_PORTRAIT = 6 };

// The LCD timings and display clock divider of the panel at 320x240.
#define WIZ_LCD_TUNING "lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9"

// Flips a layer (layer 0, or any other value for layer 1), or rewinds it
// when rewind is non-zero. A flip shows the page that was hidden and makes
// the page shown until then the draw page; a rewind shows the first page
// and draws on it, so drawing goes straight to the screen. Neither copies,
// clears or waits for the display.
void wiz_layer_flip(uint32_t layer, int rewind);
// Flips layer 1: what was drawn since the last flip is shown, and the page
// shown until now, with its old content, becomes the draw page.
void wiz_flip(void);
// Rewinds layer 1: it shows its first page, which is also the draw page.
void wiz_rewind(void);
// Sets the panel's orientation and the screen size for width x height in
// pixels, 320x240 or 240x320 (any other size is refused with a message),
// and applies WIZ_LCD_TUNING. Returns what pollux_set returns, or -1 for a
// refused size. wiz_init calls it with 320x240.
int wiz_screen_geometry(int width, int height);
// Waits, spinning, for the display controller's next frame flag and clears
// it. The flag rises once per refresh of the panel, 60 times a second (the
// simulator and korvalen-board raise it every 1/60 s), so a loop that calls
// this once per frame, and whose frame's work fits in 1/60 s, runs at 60
// frames a second. When a refresh has passed since the last wait, the flag
// is up already and this returns at once.
void wiz_wait_frame(void);

// ---- Palette and pictures --------------------------------------------------

// Uploads every palette entry marked pending, index order, clears the marks
// and commits layer 1. The colours change on the screen at once.
void wiz_palette_commit(void);
// Loads and uploads the default palette: black, with white at index 255.
void wiz_palette_reset(void);
// Puts a picture in the layout of the built-in ones (a 320x240 8-bit BMP
// file, bottom row first) on the draw page: its 256 colours replace the
// palette at once, its pixels show with the next wiz_flip. Reads only the
// palette at byte 54 and the rows at byte 1078; checks nothing.
void show_picture(const unsigned char *picture);

// ---- Start-up and shut-down ------------------------------------------------

// Takes the handheld's hardware: maps the register window and the reserved
// region through /dev/mem, saves the display registers it changes, sets the
// CPU to 533 MHz, reserves and clears the four display pages, sets both
// layers up at 320x240 (16-bit colour when bpp is 16, else 8-bit palette
// with the default palette) and opens and sets up /dev/dsp and /dev/mixer:
// sample format code bits (16: signed 16-bit little-endian, 8: unsigned
// 8-bit), stereo 0 or 1, rate in Hz (a lower one is raised to 22050). Prints "wiz_init()... "
// and "OK" on standard output, and a message for each sound request that
// fails (those do not stop it). Returns 0, or -1 when the registers or the
// reserved region cannot be mapped; then no other operation may be used.
//
// Call it once per process, before everything else. Afterwards layer 1
// shows its first page, all zeros, and draws on that same page: call
// wiz_flip once before the first frame, or that flip hides the frame.
//
// The sound settings here are the device's until wiz_pcm_start, which sets
// channels and rate again from wiz_pcm_stereo and wiz_pcm_rate (not from
// these); rate and stereo here do not change wiz_pcm_rate or wiz_pcm_stereo.
// The sample format (bits) stays as set here for the whole process.
int wiz_init(int bpp, int rate, int bits, int stereo);
// Gives the hardware back: clears layer 1, writes the saved display
// registers back, unmaps the register window and closes the device files,
// then flushes standard output, with "wiz_deinit()... OK" on it. The LCD timings, the CPU clock and the
// palette stay as they are. Call it last, after wiz_pcm_stop if sound was
// started; no device operation may follow.
void wiz_deinit(void);
// Sets both layers up at 320x240 for bpp (16, or 8-bit palette for any
// other value; the 8-bit setup also resets the palette), then rewinds them
// and sleeps 100 ms. wiz_init and wiz_display_mode run it.
void wiz_layer_setup(int bpp);
// Switches both layers between 16-bit colour (bpp 16) and the 8-bit palette
// (any other value): clears layer 1, runs the layer setup and rewinds. May
// be called any number of times between wiz_init and wiz_deinit.
void wiz_display_mode(int bpp);
// Sets the CPU clock to mhz MHz and waits until the clock unit has taken it.
// The value is not checked: pass one the hardware runs at (533 at start-up).
void wiz_cpu_mhz(unsigned int mhz);
// Marks size bytes at a physical address inside the reserved region
// (0x2A00000 up to 0x4000000) as one used run of the block table and
// returns where that address lies in the process. Nothing is checked; the
// allocator steps over the run from then on. Needs wiz_init.
void *region_reserve(uint32_t address, uint32_t size);
// Whole 1 KiB blocks that size bytes take: 0 for 0, 1 for 1 to 1024, 2 for 1025.
uint32_t region_block_count(uint32_t size);

// ---- Delays ----------------------------------------------------------------

// Processor time in ticks, 1,000,000 a second. Differences of two readings
// are meant to be taken as unsigned 32-bit numbers: the count wraps.
clock_t wiz_ticks(void);
// Spins until at least ticks ticks (microseconds of processor time) have
// passed. Busy: the thread keeps the processor all the while.
void wiz_delay_ticks(unsigned int ticks);
// Runs count / 4 turns of an empty loop: the pause between two clock
// readings of the waits. A count below 4 returns at once. As built for the
// handheld a turn takes about 3 cycles of the ARM926 (a subtract and a
// branch, the loop unrolled by two), so a count is about 3/4 of a CPU
// cycle: wiz_spin(1024) is some 770 cycles, about 1.4 us at the start-up
// clock of 533 MHz. It is no timer: the time follows the CPU clock
// (wiz_cpu_mhz) and the caches; for a wait in time use wiz_delay_ticks.
void wiz_spin(unsigned int count);
// Starts a measurement, or ends the running one and prints its length in
// ticks ("%ld\n") on standard output: calls alternate.
void wiz_profile_mark(void);

// ---- Text --------------------------------------------------------------------

// Draws text in the 8x8 font into a 320-pixel-wide 8-bit page, its first
// cell's top left at pixel (x, y), set pixels in colour (a palette index),
// clear ones left alone. Nothing is clipped or wrapped: keep every cell on
// the page. Codes 128-255 are blank cells.
void wiz_glyphs(uint8_t *page, int x, int y, const char *text, int colour);
// Draws at most 32 characters of text on the draw page at (x, y) in palette
// index 255, over a shadow in index 0 one pixel down and right; a text that
// starts with "-" has no shadow. Colours come from the palette shown.
void wiz_text(int x, int y, const char *text);
// wiz_text of a printf-style format, formatted into 128 bytes (longer
// results are cut).
void wiz_text_fmt(int x, int y, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Prints printf-style text on the draw page as a console of 30 lines of 40
// characters from the top: each line feed, and each 40th character, ends a
// line; characters after the last line end are dropped. The page is
// cleared when a line is about to be drawn on the top row.
void wiz_console_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sends the console back to the top: its next line clears the draw page.
void wiz_console_home(void);

// ---- Buttons and volume --------------------------------------------------------

// The button word of the handheld's buttons (index 0; any other index has
// none and gives 0): the WIZ_BUTTON_ bits of the pressed buttons, with
// other lines' bits beside them (mask with WIZ_BUTTONS_ANY). A held volume
// button steps the volume by 1 % at every call, both together restore 100 %.
uint32_t wiz_buttons(int index);
// Waits until every button is released and then one is pressed, polling
// every 150 ticks, and returns the pressed buttons (WIZ_BUTTONS_ANY bits,
// never 0). A volume button counts as a press. Index 0 only.
uint32_t wiz_wait_press(int index);
// Sets the mixer's PCM level from left and right in percent (each cut to
// 0..100; 100 % is the mixer's level 80) and keeps right as the volume
// unless it is 0. Returns the mixer request's result: -1 on failure.
int wiz_mixer_volume(int left, int right);

// ---- Sound streaming -------------------------------------------------------

// The stream's input: samples per second (11025 and 15000 are converted up
// to the device's 22050; other rates are played as they come) and channels
// (0 mono, 1 stereo). Set them before wiz_pcm_start; the default is 22050
// mono. wiz_pcm_start sets the device to these, the rate raised to 22050
// when lower, in place of wiz_init's rate and stereo; wiz_init leaves these
// two alone.
extern int wiz_pcm_rate;
extern int wiz_pcm_stereo;
// Starts the sound thread, which plays the queued chunks in order and
// repeats the newest one when the program falls behind; it plays silence
// until the first chunk. Returns 0, or pthread_create's error. Call it
// after wiz_init, while no stream runs.
int wiz_pcm_start(void);
// Queues length bytes of 16-bit samples (frames of 2 bytes mono, 4 stereo)
// at wiz_pcm_rate: one chunk, converted into the next of 16 slots. Queue
// chunks of one size, whole frames (whole pairs of frames at 15000 Hz), at
// most 5,880 bytes (2,940 at 11025 Hz, 3,920 at 15000 Hz; more is cut), and
// stay fewer than 16 chunks ahead of the thread. Program's thread only.
// 8-bit samples (wiz_init with bits 8, unsigned 8-bit on the device): the
// bytes go to the device as they are only at rates other than 11025 and
// 15000; at those two the conversion repeats 2-byte (4-byte stereo) units,
// that is pairs of 8-bit samples, and the sound comes out wrong.
void wiz_pcm_queue(const void *samples, int length);
// Silences the stream: every slot becomes zero, played in passes of a
// thirtieth of a second. A running thread goes on.
void wiz_pcm_clear(void);
// Stops the sound thread after its current pass, waits for it, and clears
// the slots. Call it before wiz_deinit.
void wiz_pcm_stop(void);
// Sets the sound device to mono (0) or stereo (1), without changing
// wiz_pcm_stereo. A failed request prints its message on standard output.
void wiz_dsp_stereo(int mode);
// Sets the sound device to a rate in Hz (a lower one is raised to 22050),
// without changing wiz_pcm_rate. A failed request prints its message on
// standard output.
void wiz_dsp_speed(int rate);

// ---- Reserved-memory allocator -------------------------------------------

// Memory from the reserved region in runs of whole 1 KiB blocks, or from the
// heap: sizes of 2048 bytes and more try the region first, smaller ones the
// heap first, each falling back to the other. Returns null after printing
// "Could not malloc SIZE" when neither has room. Needs wiz_init; one thread
// at a time.
void *region_alloc(uint32_t size);
// count * size zero bytes, or null for a zero or overflowing product.
void *region_calloc(uint32_t count, uint32_t size);
// Resizes memory from region_alloc (null allocates, size 0 releases); the
// contents are kept up to the smaller size. Returns null on failure, with
// the old memory kept.
void *region_realloc(void *pointer, uint32_t size);
// Releases memory from region_alloc, region_calloc or region_realloc (null
// does nothing).
void region_free(void *pointer);

#ifdef __cplusplus
}
#endif

#endif
