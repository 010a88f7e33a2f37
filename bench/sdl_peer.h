// A peer of the launcher's redraw: the same frame drawn with SDL2's software
// surfaces, as a desktop program would draw it. The background picture is an
// 8-bit surface blitted whole onto a surface over the draw page; every
// character is a blit of an 8x8 glyph surface whose clear pixels are its
// colour key, the shadow's first. Both share one palette, so a blit moves
// indices as they are.
#pragma once

#include "bench/frames.h"

// Makes the surfaces for the frames of frames_set_up (call it after that).
// False when SDL cannot make them.
bool sdl_peer_set_up();

void sdl_peer_draw(bench_frame frame);

// 0 when the peer draws the launcher's page for every frame.
int sdl_peer_check();
