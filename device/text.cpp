// Text in the built-in 8x8 font, drawn straight into a 320-pixel-wide 8-bit
// page: plain strings, shadowed labels and a small console that fills the
// screen line by line from the top.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "device/wiz.h"

namespace {

enum {
    GLYPH_SIZE = 8,
    FONT_GLYPHS = 128,
    LABEL_CHARS = 32,
    LABEL_FORMAT_BYTES = 128,
    CONSOLE_FORMAT_BYTES = 4096,
    CONSOLE_COLUMNS = 40,
    TEXT_COLOUR = 255,
    SHADOW_COLOUR = 0,
};

// The pixel row of the next console line: 0, 8, ..., 232.
int console_row;

// The set bits of every glyph row byte, as a list of columns: one nibble per
// set bit, leftmost first, holding the column (0-7) with bit 3 set, so that
// the list ends where the nibbles run out. A row then costs a table read and
// a few instructions per set pixel, and nothing per clear one.
struct column_lists {
    uint32_t of[256];
};

constexpr column_lists make_column_lists()
{
    column_lists lists = {};
    for (int byte = 0; byte < 256; byte++) {
        uint32_t list = 0;
        int shift = 0;
        for (int k = 0; k < GLYPH_SIZE; k++)
            if (byte & (0x80 >> k)) {
                list |= (uint32_t)(8 | k) << shift;
                shift += 4;
            }
        lists.of[byte] = list;
    }
    return lists;
}

constexpr column_lists set_columns = make_column_lists();

// One glyph row at row: colour at each set bit.
inline void draw_row(uint8_t *row, uint8_t bits, uint8_t colour)
{
    for (uint32_t list = set_columns.of[bits]; list != 0; list >>= 4)
        row[list & 7] = colour;
}

// One glyph whose whole cell lies inside the page: plain stores.
void draw_cell(uint8_t *cell, const uint8_t *glyph, uint8_t colour)
{
    for (int r = 0; r < GLYPH_SIZE; r++, cell += WIZ_SCREEN_WIDTH)
        draw_row(cell, glyph[r], colour);
}

// One glyph at the page's edge or beyond: a pixel whose offset falls outside
// the page is dropped, every other one lands where the plain y * 320 + x
// arithmetic puts it (rows run on into the next).
void draw_edge_cell(uint8_t *page, long long cell, const uint8_t *glyph, uint8_t colour)
{
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (uint32_t list = set_columns.of[glyph[r]]; list != 0; list >>= 4) {
            long long offset = cell + (long long)r * WIZ_SCREEN_WIDTH + (list & 7);
            if (offset >= 0 && offset < WIZ_PAGE_BYTES)
                page[offset] = colour;
        }
}

// Draws text whose first cell starts at byte offset origin of the page. The
// offsets are wide so that no position, however far off, overflows. A cell
// from offset 0 to last_inside has all 64 pixels inside the page.
void draw_glyphs(uint8_t *page, long long origin, const char *text, int colour)
{
    const long long last_inside = WIZ_PAGE_BYTES - (GLYPH_SIZE - 1) * WIZ_SCREEN_WIDTH - GLYPH_SIZE;
    for (long long cell = origin; *text != '\0'; text++, cell += GLYPH_SIZE) {
        unsigned char code = (unsigned char)*text;
        if (code >= FONT_GLYPHS)
            continue;  // outside the font: a blank cell
        const uint8_t *glyph = &wiz_font[code * GLYPH_SIZE];
        if (cell >= 0 && cell <= last_inside)
            draw_cell(page + cell, glyph, (uint8_t)colour);
        else
            draw_edge_cell(page, cell, glyph, (uint8_t)colour);
    }
}

long long origin_of(int x, int y) { return (long long)y * WIZ_SCREEN_WIDTH + x; }

void show_console_line(const char *line)
{
    uint8_t *page = wiz_draw_page();
    if (console_row == 0)
        memset(page, 0, WIZ_SHOWN_BYTES);
    draw_glyphs(page, origin_of(0, console_row), line, TEXT_COLOUR);
    console_row += GLYPH_SIZE;
    if (console_row > WIZ_SCREEN_HEIGHT - 1)
        console_row = 0;
}

}  // namespace

void wiz_glyphs(uint8_t *page, int x, int y, const char *text, int colour)
{
    draw_glyphs(page, origin_of(x, y), text, colour);
}

void wiz_text(int x, int y, const char *text)
{
    char label[LABEL_CHARS + 1];
    strncpy(label, text, LABEL_CHARS);
    label[LABEL_CHARS] = '\0';

    uint8_t *page = wiz_draw_page();
    long long origin = origin_of(x, y);
    // The shadow sits one pixel down and right; a leading dash goes without.
    if (label[0] != '-')
        draw_glyphs(page, origin + WIZ_SCREEN_WIDTH + 1, label, SHADOW_COLOUR);
    draw_glyphs(page, origin, label, TEXT_COLOUR);
}

void wiz_text_fmt(int x, int y, const char *format, ...)
{
    char text[LABEL_FORMAT_BYTES];
    va_list args;
    va_start(args, format);
    // An over-long result is cut to the buffer.
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    wiz_text(x, y, text);
}

void wiz_console_print(const char *format, ...)
{
    char text[CONSOLE_FORMAT_BYTES];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);

    char line[CONSOLE_COLUMNS + 1];
    int length = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c != '\n') {
            line[length++] = *c;
            if (length < CONSOLE_COLUMNS)
                continue;
        }
        line[length] = '\0';
        show_console_line(line);
        length = 0;
    }
    // Characters after the last line end are dropped: only whole lines show.
}

void wiz_console_home(void) { console_row = 0; }
