// What the panel shows when a label is drawn over the background picture:
// white glyphs, their shadow in the picture's colour 0, and the picture
// untouched everywhere else.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "device/wiz.h"
#include "platform/simulated/display.h"
#include "tests/support/fresh_handheld.h"

namespace {

const int W = WIZ_SCREEN_WIDTH, H = WIZ_SCREEN_HEIGHT;

uint32_t read_le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The panel's RGB for one entry of a BMP's colour table, after the device's
// cut to RGB565.
uint32_t shown_colour(const unsigned char *bmp, int index)
{
    const unsigned char *entry = bmp + 14 + read_le32(bmp + 14) + 4 * index;  // B, G, R, 0
    uint16_t colour = (uint16_t)((entry[2] >> 3) << 11 | (entry[1] >> 2) << 5 | entry[0] >> 3);
    return sim::rgb888_from_565(colour);
}

// Which pixels text at (x, y) sets, one flag per pixel of the screen.
std::vector<bool> glyph_pixels(int x, int y, const std::string &text)
{
    std::vector<bool> set(W * H);
    for (size_t i = 0; i < text.size(); i++)
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (wiz_font[(unsigned char)text[i] * 8 + r] >> (7 - k) & 1)
                    set[(y + r) * W + x + 8 * i + k] = true;
    return set;
}

class TextOverPicture : public FreshHandheld {};

TEST_F(TextOverPicture, ShadowedWhiteTextOnTheBackgroundPanel)
{
    ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0);
    wiz_flip();
    show_picture(wiz_background_picture);
    wiz_flip();
    const sim::Frame picture = sim::compose();

    // Inside the dark panel, about (14, 33) to (303, 216).
    const int x = 40, y = 100;
    const std::string text = "Disc 1: Wild Arms @ 22050 Hz_";
    show_picture(wiz_background_picture);
    wiz_text(x, y, text.c_str());
    wiz_flip();
    const sim::Frame shown = sim::compose();

    const uint32_t white = 0xFFFFFF;
    const uint32_t shadow = shown_colour(wiz_background_picture, 0);
    EXPECT_EQ(shown_colour(wiz_background_picture, 255), white);
    std::vector<bool> glyphs = glyph_pixels(x, y, text);
    std::vector<bool> shadows = glyph_pixels(x + 1, y + 1, text);

    ASSERT_EQ(shown.rgb.size(), (size_t)(W * H));
    ASSERT_EQ(picture.rgb.size(), (size_t)(W * H));
    int white_pixels = 0, shadow_pixels = 0, changed = 0;
    for (int i = 0; i < W * H; i++) {
        uint32_t want = glyphs[i] ? white : shadows[i] ? shadow : picture.rgb[i];
        if (shown.rgb[i] != want && changed++ < 10)
            ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): want " << std::hex << want << ", got "
                          << shown.rgb[i];
        white_pixels += glyphs[i];
        shadow_pixels += !glyphs[i] && shadows[i];
    }
    EXPECT_EQ(changed, 0);
    EXPECT_GT(white_pixels, 200);
    EXPECT_GT(shadow_pixels, 100);
    // The panel is not colour 0 itself, so the shadow really shows on it.
    int visible_shadow = 0;
    for (int i = 0; i < W * H; i++)
        visible_shadow += !glyphs[i] && shadows[i] && picture.rgb[i] != shadow;
    EXPECT_GT(visible_shadow, 100);

    wiz_deinit();
}

}  // namespace
