// The two launcher frames the benchmarks measure, and their plain floors.
//
// A frame is what one press costs the launcher before the flip: the
// background picture (palette and rows) and every text of the screen. The
// floor draws the same pixels with the least work: it copies the picture's
// rows, then for each glyph row stores the text colour at each set bit,
// shadow first; no palette, no formatting, no bounds, nothing else. The
// labels it draws are taken from the launcher once, when the frame is set
// up, and frames_check() proves that floor and launcher leave the same page.
//
// Plain code on purpose: the same file runs on the desktop and, built with
// the handheld backend and musl, on the ARM under qemu.
#pragma once

#include <stdint.h>

enum bench_frame { FRAME_LIST, FRAME_OPTIONS, FRAME_COUNT };

extern const char *const bench_frame_names[FRAME_COUNT];

// The catalogue of 30 games with the selection in the middle, so that all
// 21 rows and the arrow are drawn, and the default options. The device layer
// must already have a draw page and a register window.
void frames_set_up(void);

// The launcher's own redraw of the frame.
void frame_redraw(enum bench_frame frame);

// The floor of the frame, on the draw page.
void frame_floor(enum bench_frame frame);

// The floor's picture alone: the background's rows copied onto the draw page
// from a word-aligned copy of its pixels.
void picture_floor(void);

// The frame's texts as the floor draws them, for peers that draw the same
// frame their own way: position, whether it has a shadow, and the text (at
// most 32 characters).
int frame_label_count(enum bench_frame frame);
void frame_label(enum bench_frame frame, int i, int *x, int *y, int *shadow, const char **text);

// 0 when the launcher and the floor draw the same page for every frame;
// otherwise prints the first difference and returns -1.
int frames_check(void);
