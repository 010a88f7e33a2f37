// The built-in 8x8 font. The glyphs are drawn in assets/font8x8.txt and
// converted into assets/font8x8.inc.
#include "device/wiz.h"

const uint8_t wiz_font[128 * 8] = {
#include "assets/font8x8.inc"
};
