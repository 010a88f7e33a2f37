/*
 * Builds a palette, a background surface and two sets of glyph surfaces once from the launcher's
 * own picture and font, then composes frames from them by blitting. The surfaces live in
 * file-level pointers, so sdl_peer_set_up must succeed before sdl_peer_draw or sdl_peer_check
 * runs. Drawing goes straight into the launcher's current draw page, which lets the check compare
 * the two renderings byte for byte.
 */
#include "bench/sdl_peer.h"

#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "device/wiz.h"

namespace {

// CLEAR must differ from both glyph colours, 0 and 255, or the colour key would hide the strokes
// too. The pixels follow the palette directly: 54 + 256 * 4 = 1078.
enum { GLYPH = 8, CLEAR = 1, PICTURE_PALETTE = 54, PICTURE_PIXELS = 1078 };

SDL_Palette *palette;
SDL_Surface *picture;
SDL_Surface *glyphs[2][128];   // [0]: shadow colour 0, [1]: text colour 255

// The palette must exist before the first call. Returns null when SDL cannot make the surface.
SDL_Surface *indexed(int width, int height)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
    if (s != nullptr)
        SDL_SetSurfacePalette(s, palette);
    return s;
}

SDL_Surface *glyph(int code, Uint8 colour)
{
    SDL_Surface *s = indexed(GLYPH, GLYPH);
    if (s == nullptr)
        return nullptr;
    for (int r = 0; r < GLYPH; r++) {
        Uint8 *row = (Uint8 *)s->pixels + r * s->pitch;
        // The top bit is the leftmost pixel: a font byte of 0xC0 colours pixels 0 and 1 and leaves
        // the other six clear.
        for (int k = 0; k < GLYPH; k++)
            row[k] = wiz_font[code * GLYPH + r] & (0x80 >> k) ? colour : (Uint8)CLEAR;
    }
    SDL_SetColorKey(s, SDL_TRUE, CLEAR);
    return s;
}

void draw_text(SDL_Surface *screen, int x, int y, const char *text, int which)
{
    for (; *text != '\0'; text++, x += GLYPH) {
        unsigned code = (unsigned char)*text;
        // Codes from 128 up have no glyph, but the loop still moves x on, so they leave a gap one
        // cell wide.
        if (code >= 128)
            continue;
        // Made anew for each character because SDL_BlitSurface writes the clipped rectangle back
        // into it.
        SDL_Rect at = {x, y, GLYPH, GLYPH};
        SDL_BlitSurface(glyphs[which][code], nullptr, screen, &at);
    }
}

}  // namespace

bool sdl_peer_set_up()
{
    palette = SDL_AllocPalette(256);
    if (palette == nullptr)
        return false;
    SDL_Color colours[256];
    for (int k = 0; k < 256; k++) {
        // Entries are stored blue, green, red, unused; entry 2 starts at byte 54 + 8 = 62.
        const unsigned char *bgr = wiz_background_picture + PICTURE_PALETTE + 4 * k;
        colours[k] = {bgr[2], bgr[1], bgr[0], 255};
    }
    SDL_SetPaletteColors(palette, colours, 0, 256);
    picture = indexed(WIZ_SCREEN_WIDTH, WIZ_SCREEN_HEIGHT);
    if (picture == nullptr)
        return false;
    // Stored rows run bottom-up, so row 0 of the surface comes from the last stored row.
    for (int y = 0; y < WIZ_SCREEN_HEIGHT; y++)
        memcpy((Uint8 *)picture->pixels + y * picture->pitch,
               wiz_background_picture + PICTURE_PIXELS + (WIZ_SCREEN_HEIGHT - 1 - y) * WIZ_SCREEN_WIDTH,
               WIZ_SCREEN_WIDTH);
    for (int code = 0; code < 128; code++) {
        glyphs[0][code] = glyph(code, 0);
        glyphs[1][code] = glyph(code, 255);
        if (glyphs[0][code] == nullptr || glyphs[1][code] == nullptr)
            return false;
    }
    return true;
}

void sdl_peer_draw(bench_frame frame)
{
    // The draw page as the screen surface, made at every frame as the page
    // changes with every flip.
    SDL_Surface *screen = SDL_CreateRGBSurfaceWithFormatFrom(wiz_draw_page(), WIZ_SCREEN_WIDTH, WIZ_SCREEN_HEIGHT, 8,
                                                             WIZ_SCREEN_WIDTH, SDL_PIXELFORMAT_INDEX8);
    SDL_SetSurfacePalette(screen, palette);
    // Covers the whole page, so no text of an earlier frame stays behind.
    SDL_BlitSurface(picture, nullptr, screen, nullptr);
    for (int i = 0; i < frame_label_count(frame); i++) {
        int x, y, shadow;
        const char *text;
        frame_label(frame, i, &x, &y, &shadow, &text);
        if (shadow)
            draw_text(screen, x + 1, y + 1, text, 0);
        draw_text(screen, x, y, text, 1);
    }
    // Frees only the surface; the pixels belong to the draw page and stay.
    SDL_FreeSurface(screen);
}

int sdl_peer_check()
{
    static uint8_t redrawn[WIZ_SHOWN_BYTES];
    // Taken once for all frames, so the comparison relies on the draw page staying the same
    // throughout the loop.
    uint8_t *page = wiz_draw_page();
    for (int f = 0; f < FRAME_COUNT; f++) {
        bench_frame frame = (bench_frame)f;
        frame_redraw(frame);
        memcpy(redrawn, page, sizeof redrawn);
        // Wipes the launcher's drawing, so a pixel the peer fails to write shows up as a
        // difference instead of matching by leftover.
        memset(page, 0x5A, WIZ_SHOWN_BYTES);
        sdl_peer_draw(frame);
        if (memcmp(page, redrawn, sizeof redrawn) != 0) {
            printf("%s frame: the SDL2 peer does not draw the launcher's page\n", bench_frame_names[frame]);
            return -1;
        }
    }
    return 0;
}
