/*
 * Steps the scale down from the cap until both dimensions fit.
 */
#include "simulator/window_fit.h"

namespace ksim {

int fitting_scale(int usable_width, int usable_height)
{
    // 1024x768 gives 3: 1280 is too wide, 960x720 fits.
    int scale = max_fitting_scale;
    while (scale > 1 && (320 * scale > usable_width || 240 * scale > usable_height))
        scale--;
    return scale;
}

}  // namespace ksim
