// The handheld's fourteen buttons as bits of the button word (1 = pressed).
// The low half of the word is the complement of GPIO input 0xA058, the high
// half of 0xA098 (the inputs are active low). The device layer, the
// simulated GPIO, the simulator's key and script names and the tests all
// take the bits from here.
#pragma once

#include <stdint.h>

enum : uint32_t {
    WIZ_BUTTON_R = 0x40,
    WIZ_BUTTON_L = 0x80,
    WIZ_BUTTON_MENU = 0x100,
    WIZ_BUTTON_SELECT = 0x200,
    WIZ_BUTTON_VOLUP = 0x400,
    WIZ_BUTTON_VOLDOWN = 0x800,
    WIZ_BUTTON_LEFT = 0x10000,
    WIZ_BUTTON_RIGHT = 0x20000,
    WIZ_BUTTON_UP = 0x40000,
    WIZ_BUTTON_DOWN = 0x80000,
    WIZ_BUTTON_A = 0x100000,
    WIZ_BUTTON_B = 0x200000,
    WIZ_BUTTON_X = 0x400000,
    WIZ_BUTTON_Y = 0x800000,

    // Every bit that is a button; the other bits of the word are other lines.
    WIZ_BUTTONS_ANY = WIZ_BUTTON_R | WIZ_BUTTON_L | WIZ_BUTTON_MENU | WIZ_BUTTON_SELECT | WIZ_BUTTON_VOLUP |
                      WIZ_BUTTON_VOLDOWN | WIZ_BUTTON_LEFT | WIZ_BUTTON_RIGHT | WIZ_BUTTON_UP | WIZ_BUTTON_DOWN |
                      WIZ_BUTTON_A | WIZ_BUTTON_B | WIZ_BUTTON_X | WIZ_BUTTON_Y,
};
static_assert(WIZ_BUTTONS_ANY == 0xFF0FC0, "the any-button mask");
