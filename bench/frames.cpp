// The launcher's frames and their floors; see frames.h.
#include "bench/frames.h"

#include <stdio.h>
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"
#include "launcher/launcher_testing.h"

const char *const bench_frame_names[FRAME_COUNT] = {"game list", "options"};

namespace {

// PICTURE_PIXELS is the byte offset of the pixel rows in wiz_background_picture. OPTIONS_CURSOR is
// used by both the launcher's redraw and the floor's labels, so the two agree on the marked row.
enum {
    LABEL_CHARS = 32,
    MAX_LABELS = 64,
    PICTURE_PIXELS = 1078,
    OPTIONS_CURSOR = 5,
};

struct label {
    int x, y;
    int shadow;
    char text[LABEL_CHARS + 1];
};

struct frame_labels {
    int count;
    struct label labels[MAX_LABELS];
};

struct frame_labels frame_labels[FRAME_COUNT];

// The floor copies its rows from its own word-aligned copy of the picture's
// pixels, so its copy is the cheapest one whatever the picture's placement.
alignas(64) uint8_t floor_pixels[WIZ_SHOWN_BYTES];

// Labels are drawn in the order they are added, and a frame must stay within MAX_LABELS: the list
// takes at most LIST_ROWS + 2.
void add_label(struct frame_labels *f, int x, int y, const char *text)
{
    struct label *l = &f->labels[f->count++];
    l->x = x;
    l->y = y;
    // strncpy leaves no terminator once the text reaches 32 characters, hence the explicit one
    // below.
    strncpy(l->text, text, LABEL_CHARS);
    l->text[LABEL_CHARS] = '\0';
    l->shadow = l->text[0] != '-';
}

// The game list: 21 names from the catalogue, the arrow (a ">" and a "-"
// without shadow) on the selection.
void list_labels(struct frame_labels *f)
{
    int32_t first = list_first_visible(selection, game_count);
    for (int32_t i = first; i < game_count && i < first + LIST_ROWS; i++) {
        // The first visible row lies at y = 45 and the 21st at 45 + 8 * 20 = 205.
        int y = 45 + 8 * (i - first);
        add_label(f, 38, y, game_entry(i));
        if (i == selection) {
            add_label(f, 28, y, ">");
            // The cells overlap (x 25 to 32 and 28 to 35), so the "-" comes last, where the shadow
            // of ">" cannot cover it.
            add_label(f, 25, y - 1, "-");
        }
    }
}

// The options screen: the game, the twelve option rows, the help line and
// the cursor.
void options_labels(struct frame_labels *f)
{
    add_label(f, 41, 48, game_entry(selection));
    for (int row = 0; row < OPTION_ROWS; row++) {
        const char *text = option_text(row);
        // A row without text still keeps its place, because y follows from the row number.
        if (text != NULL)
            add_label(f, 41, 68 + 10 * row, text);
    }
    add_label(f, 41, 198, "Press B to confirm, X to return");
    // Row 5 gives y = 118; the leading space moves the ">" to x = 33.
    add_label(f, 25, 68 + 10 * OPTIONS_CURSOR, " >");
}

// One colour at every set bit of every glyph row.
void floor_glyphs(uint8_t *cell, const char *text, uint8_t colour)
{
    for (; *text != '\0'; text++, cell += 8) {
        unsigned code = (unsigned char)*text;
        // Codes from 128 up draw nothing, yet the loop header still advances the cell by 8 pixels.
        if (code >= 128)
            continue;
        const uint8_t *glyph = &wiz_font[code * 8];
        uint8_t *row = cell;
        // Bit 7 is the leftmost pixel, and each turn of the inner loop clears the lowest set bit:
        // 0x81 stores at column 7, then at column 0.
        for (int r = 0; r < 8; r++, row += WIZ_SCREEN_WIDTH)
            for (unsigned bits = glyph[r]; bits != 0; bits &= bits - 1)
                row[7 - __builtin_ctz(bits)] = colour;
    }
}

}  // namespace

void frames_set_up(void)
{
    catalogue_reset_for_tests();
    for (int i = 0; i < 30; i++) {
        char name[32];
        snprintf(name, sizeof name, "Some Game Title %02d.bin", i);
        game_catalogue_add("isos", name);
    }
    selection = 15;
    option_record = option_defaults;

    // The labels are a snapshot, so this follows the catalogue, selection and options set above.
    // Zeroing the counts lets a repeated call start afresh instead of appending.
    memset(frame_labels, 0, sizeof frame_labels);
    list_labels(&frame_labels[FRAME_LIST]);
    options_labels(&frame_labels[FRAME_OPTIONS]);
    memcpy(floor_pixels, wiz_background_picture + PICTURE_PIXELS, sizeof floor_pixels);
}

void frame_redraw(enum bench_frame frame)
{
    if (frame == FRAME_LIST)
        list_screen_draw();
    else
        options_screen_draw(OPTIONS_CURSOR);
}

// The picture's rows are stored bottom up, so page row 0 takes the last stored row.
void picture_floor(void)
{
    uint8_t *page = wiz_draw_page();
    for (int y = 0; y < WIZ_SCREEN_HEIGHT; y++)
        memcpy(page + y * WIZ_SCREEN_WIDTH, floor_pixels + (WIZ_SCREEN_HEIGHT - 1 - y) * WIZ_SCREEN_WIDTH,
               WIZ_SCREEN_WIDTH);
}

void frame_floor(enum bench_frame frame)
{
    uint8_t *page = wiz_draw_page();
    picture_floor();
    const struct frame_labels *f = &frame_labels[frame];
    for (int i = 0; i < f->count; i++) {
        const struct label *l = &f->labels[i];
        uint8_t *cell = page + l->y * WIZ_SCREEN_WIDTH + l->x;
        // The shadow lies one row down and one pixel right; drawing it first lets the text's 255
        // win where they overlap.
        if (l->shadow)
            floor_glyphs(cell + WIZ_SCREEN_WIDTH + 1, l->text, 0);
        floor_glyphs(cell, l->text, 255);
    }
}

int frame_label_count(enum bench_frame frame) { return frame_labels[frame].count; }

// i must be below frame_label_count(); the text points into the frame's own labels and changes
// when frames_set_up() runs again.
void frame_label(enum bench_frame frame, int i, int *x, int *y, int *shadow, const char **text)
{
    const struct label *l = &frame_labels[frame].labels[i];
    *x = l->x;
    *y = l->y;
    *shadow = l->shadow;
    *text = l->text;
}

int frames_check(void)
{
    static uint8_t redrawn[WIZ_PAGE_BYTES];
    uint8_t *page = wiz_draw_page();
    for (int frame = 0; frame < FRAME_COUNT; frame++) {
        // Both drawings start from the same filler, so a pixel that only one of them paints shows
        // up unless its colour is 0x5A. Without the second fill the floor would inherit the
        // launcher's pixels.
        memset(page, 0x5A, WIZ_PAGE_BYTES);
        frame_redraw((enum bench_frame)frame);
        memcpy(redrawn, page, WIZ_PAGE_BYTES);
        memset(page, 0x5A, WIZ_PAGE_BYTES);
        frame_floor((enum bench_frame)frame);
        for (int i = 0; i < WIZ_PAGE_BYTES; i++)
            if (page[i] != redrawn[i]) {
                printf("%s frame: the floor differs at pixel (%d, %d): %u, the launcher drew %u\n",
                       bench_frame_names[frame], i % WIZ_SCREEN_WIDTH, i / WIZ_SCREEN_WIDTH, page[i], redrawn[i]);
                return -1;
            }
    }
    return 0;
}
