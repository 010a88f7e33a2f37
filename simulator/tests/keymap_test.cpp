// The window's keyboard map: each key the help text lists holds its button,
// other keys none, and the simulator's own keys are told apart from Select.
#include <gtest/gtest.h>

#include <SDL_keycode.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/buttons.h"
#include "simulator/keymap.h"

namespace {

TEST(Keymap, EachListedKeyHoldsItsButtonAndNoOtherKeyHoldsOne)
{
    const struct {
        SDL_Keycode key;
        uint32_t buttons;
    } cases[] = {
        {SDLK_UP, WIZ_BUTTON_UP},         {SDLK_DOWN, WIZ_BUTTON_DOWN},       {SDLK_LEFT, WIZ_BUTTON_LEFT},
        {SDLK_RIGHT, WIZ_BUTTON_RIGHT},   {SDLK_q, WIZ_BUTTON_L},             {SDLK_PAGEUP, WIZ_BUTTON_L},
        {SDLK_w, WIZ_BUTTON_R},           {SDLK_PAGEDOWN, WIZ_BUTTON_R},      {SDLK_a, WIZ_BUTTON_A},
        {SDLK_b, WIZ_BUTTON_B},           {SDLK_x, WIZ_BUTTON_X},             {SDLK_y, WIZ_BUTTON_Y},
        {SDLK_RETURN, WIZ_BUTTON_SELECT}, {SDLK_KP_ENTER, WIZ_BUTTON_SELECT}, {SDLK_SPACE, WIZ_BUTTON_MENU},
        {SDLK_PLUS, WIZ_BUTTON_VOLUP},    {SDLK_EQUALS, WIZ_BUTTON_VOLUP},    {SDLK_KP_PLUS, WIZ_BUTTON_VOLUP},
        {SDLK_MINUS, WIZ_BUTTON_VOLDOWN}, {SDLK_KP_MINUS, WIZ_BUTTON_VOLDOWN},
        // Not the handheld's: the simulator's own keys, and keys of nothing.
        {SDLK_F12, 0},                    {SDLK_p, 0},                        {SDLK_F11, 0},
        {SDLK_ESCAPE, 0},                 {SDLK_z, 0},                        {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksim::key_buttons(c.key), c.buttons) << "key " << c.key;
}

TEST(Keymap, TheSimulatorsOwnKeys)
{
    EXPECT_TRUE(ksim::is_screenshot_key(SDLK_F12));
    EXPECT_TRUE(ksim::is_screenshot_key(SDLK_p));
    EXPECT_FALSE(ksim::is_screenshot_key(SDLK_F11));
    EXPECT_FALSE(ksim::is_screenshot_key(SDLK_a));
    // (Full screen's keys: window_fit_test.cpp.) The keypad's Enter alone
    // is Select too, and the screenshot key never turns full screen on.
    EXPECT_FALSE(ksim::is_full_screen_key(SDLK_KP_ENTER, false));
    EXPECT_FALSE(ksim::is_full_screen_key(SDLK_F12, true));
}

TEST(Keymap, TheHelpTableNamesEveryKey)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    ksim::print_keymap(out);
    fclose(out);
    std::string table(text, size);
    free(text);
    for (const char *line : {"  arrow keys        up down left right\n", "  Q or Page Up      L\n",
                             "  W or Page Down    R\n", "  Enter             Select\n", "  Space             Menu\n",
                             "  F11 or Alt+Enter  full screen on or off\n"})
        EXPECT_NE(table.find(line), std::string::npos) << line;
}

}  // namespace
