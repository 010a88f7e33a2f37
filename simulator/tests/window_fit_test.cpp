// The window's default scale and the keys of the window itself.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include "simulator/keymap.h"
#include "simulator/window_fit.h"

namespace {

TEST(WindowFit, TheLargestScaleFromOneToFourThatFits)
{
    const struct {
        int width, height, scale;
    } cases[] = {
        {1920, 1080, 4},  // 1280x960
        {1920, 1050, 4},  // a panel of 30 pixels still leaves room
        {1280, 959, 3},   // one row short of 4x
        {1279, 960, 3},   // one column short
        {1366, 768, 3},   // 960x720
        {1024, 768, 3},
        {800, 600, 2},
        {640, 480, 2},
        {639, 480, 1},
        {320, 240, 1},
        {200, 100, 1},    // nothing fits: at least 1
        {0, 0, 1},
        {7680, 4320, 4},  // never above 4
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksim::fitting_scale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

TEST(WindowKeys, F11OrAltEnterToggleFullScreenAndEnterAloneIsSelect)
{
    EXPECT_TRUE(ksim::is_full_screen_key(SDLK_F11, false));
    EXPECT_TRUE(ksim::is_full_screen_key(SDLK_F11, true));
    EXPECT_TRUE(ksim::is_full_screen_key(SDLK_RETURN, true));
    EXPECT_TRUE(ksim::is_full_screen_key(SDLK_KP_ENTER, true));
    EXPECT_FALSE(ksim::is_full_screen_key(SDLK_RETURN, false));
    EXPECT_FALSE(ksim::is_full_screen_key(SDLK_a, true));
    EXPECT_EQ(ksim::key_buttons(SDLK_RETURN), 0x200u);
    EXPECT_EQ(ksim::key_buttons(SDLK_F11), 0u);
}

}  // namespace
