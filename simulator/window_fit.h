// How big the window is made: the panel at the largest integer scale that
// fits the screen's usable area, so every panel pixel is a square of
// screen pixels.
#pragma once

namespace ksim {

inline constexpr int max_fitting_scale = 4;

// The largest scale from 1 to max_fitting_scale whose window fits an area
// of this size (1 when even that does not fit).
int fitting_scale(int usable_width, int usable_height);

}  // namespace ksim
