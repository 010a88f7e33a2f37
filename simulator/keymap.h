// The window's keyboard map: which keys hold which handheld buttons, and
// the keys of the simulator itself.
#pragma once

#include <stdint.h>
#include <stdio.h>

namespace ksim {

// The button bits a key holds (SDL key code), or 0.
uint32_t key_buttons(int32_t keycode);

// Whether the key saves a screenshot.
bool is_screenshot_key(int32_t keycode);

// Whether the key, with Alt held or not, turns full screen on or off: F11,
// or Alt+Enter (the convention of desktop emulators). Enter alone is Select.
bool is_full_screen_key(int32_t keycode, bool alt);

// The map as a table for --help and the README.
void print_keymap(FILE *out);

}  // namespace ksim
