/*
 * Turns SDL key codes into handheld button bits through one table of key codes and button names,
 * and answers which keys belong to the simulator itself. The table holds names rather than bits,
 * so button_bit translates at each lookup. The help text is a separate string: a key changed in
 * the table or in the tests below must be changed there by hand.
 */
#include "simulator/keymap.h"

#include <SDL_keycode.h>

#include "simulator/buttons.h"

namespace ksim {
namespace {

struct Key {
    SDL_Keycode code;
    const char *button;  // a name of buttons.h
};

// Letters for the face buttons as they are printed on the handheld; Q/W sit
// where the shoulder buttons would be.
const Key keys[] = {
    {SDLK_UP, "up"},          {SDLK_DOWN, "down"},        {SDLK_LEFT, "left"},  {SDLK_RIGHT, "right"},
    {SDLK_q, "l"},            {SDLK_PAGEUP, "l"},         {SDLK_w, "r"},        {SDLK_PAGEDOWN, "r"},
    {SDLK_a, "a"},            {SDLK_b, "b"},              {SDLK_x, "x"},        {SDLK_y, "y"},
    {SDLK_RETURN, "select"},  {SDLK_KP_ENTER, "select"},  {SDLK_SPACE, "menu"},
    {SDLK_PLUS, "volup"},     {SDLK_EQUALS, "volup"},     {SDLK_KP_PLUS, "volup"},
    {SDLK_MINUS, "voldown"},  {SDLK_KP_MINUS, "voldown"},
};

const char *const keymap_text =
    "  arrow keys        up down left right\n"
    "  Q or Page Up      L\n"
    "  W or Page Down    R\n"
    "  A B X Y           A B X Y\n"
    "  Enter             Select\n"
    "  Space             Menu\n"
    "  + (or =)          volume up\n"
    "  -                 volume down\n"
    "  F12 or P          save a screenshot, korvalen-sim-NNNN.png in the --shots\n"
    "                    folder, else in the folder the simulator started in\n"
    "  F11 or Alt+Enter  full screen on or off\n"
    "  closing the window ends the simulator\n";

}  // namespace

uint32_t key_buttons(int32_t keycode)
{
    // Several keys may hold one button, but each key code stands in the table once, so the first
    // match is the answer.
    for (const Key &key : keys)
        if (key.code == keycode)
            return button_bit(key.button);
    return 0;
}

bool is_screenshot_key(int32_t keycode) { return keycode == SDLK_F12 || keycode == SDLK_p; }

// Both Enter keys are also Select in the table, and key_buttons knows nothing of Alt, so this test
// has to come first if Alt+Enter is not to press Select.
bool is_full_screen_key(int32_t keycode, bool alt)
{
    return keycode == SDLK_F11 || (alt && (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER));
}

void print_keymap(FILE *out) { fputs(keymap_text, out); }

}  // namespace ksim
