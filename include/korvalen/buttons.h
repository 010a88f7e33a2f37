// The handheld's fourteen buttons as bits of the button word that
// wiz_buttons returns (1 = pressed). The low half of the word is the
// complement of GPIO input 0xA058, the high half of 0xA098 (the inputs are
// active low), so the bits outside WIZ_BUTTONS_ANY show whatever other lines
// sit there: mask them away before testing for "no button".
//
// The values are unsigned, like the word.
#ifndef KORVALEN_BUTTONS_H
#define KORVALEN_BUTTONS_H

// Each button's bit, named as the handheld's case names it.
#define WIZ_BUTTON_R 0x40u
#define WIZ_BUTTON_L 0x80u
#define WIZ_BUTTON_MENU 0x100u
#define WIZ_BUTTON_SELECT 0x200u
#define WIZ_BUTTON_VOLUP 0x400u
#define WIZ_BUTTON_VOLDOWN 0x800u
#define WIZ_BUTTON_LEFT 0x10000u
#define WIZ_BUTTON_RIGHT 0x20000u
#define WIZ_BUTTON_UP 0x40000u
#define WIZ_BUTTON_DOWN 0x80000u
#define WIZ_BUTTON_A 0x100000u
#define WIZ_BUTTON_B 0x200000u
#define WIZ_BUTTON_X 0x400000u
#define WIZ_BUTTON_Y 0x800000u

// Every bit that is a button: 0xFF0FC0.
#define WIZ_BUTTONS_ANY                                                                                          \
    (WIZ_BUTTON_R | WIZ_BUTTON_L | WIZ_BUTTON_MENU | WIZ_BUTTON_SELECT | WIZ_BUTTON_VOLUP | WIZ_BUTTON_VOLDOWN | \
     WIZ_BUTTON_LEFT | WIZ_BUTTON_RIGHT | WIZ_BUTTON_UP | WIZ_BUTTON_DOWN | WIZ_BUTTON_A | WIZ_BUTTON_B |      \
     WIZ_BUTTON_X | WIZ_BUTTON_Y)

// The roles the launcher gives them: any of three buttons confirms, any of
// three goes back.
#define WIZ_BUTTONS_CONFIRM (WIZ_BUTTON_SELECT | WIZ_BUTTON_A | WIZ_BUTTON_B)
#define WIZ_BUTTONS_BACK (WIZ_BUTTON_MENU | WIZ_BUTTON_X | WIZ_BUTTON_Y)

#endif
