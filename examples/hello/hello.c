/* hello: a first program on the korvalen device layer. It greets on the
   screen, names every button pressed and ends when MENU is pressed. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

static const struct {
    uint32_t bit;
    const char *name;
} buttons[] = {
    {WIZ_BUTTON_UP, "UP"},         {WIZ_BUTTON_DOWN, "DOWN"},          {WIZ_BUTTON_LEFT, "LEFT"},
    {WIZ_BUTTON_RIGHT, "RIGHT"},   {WIZ_BUTTON_A, "A"},                {WIZ_BUTTON_B, "B"},
    {WIZ_BUTTON_X, "X"},           {WIZ_BUTTON_Y, "Y"},                {WIZ_BUTTON_L, "L"},
    {WIZ_BUTTON_R, "R"},           {WIZ_BUTTON_SELECT, "SELECT"},      {WIZ_BUTTON_VOLUP, "VOLUME UP"},
    {WIZ_BUTTON_VOLDOWN, "VOLUME DOWN"},
};

static const char *button_name(uint32_t pressed)
{
    for (size_t i = 0; i < sizeof buttons / sizeof buttons[0]; i++)
        if (pressed & buttons[i].bit)
            return buttons[i].name;
    return "?";
}

/* One frame: drawn on the draw page, shown by the flip. The draw page
   still holds the frame before last, so it is cleared first. */
static void show(const char *last)
{
    memset(wiz_draw_page(), 0, WIZ_SCREEN_WIDTH * WIZ_SCREEN_HEIGHT);
    wiz_text(16, 16, "HELLO, HANDHELD");
    wiz_text(16, 32, "PRESS A BUTTON, MENU ENDS");
    if (last != NULL)
        wiz_text_fmt(16, 48, "YOU PRESSED %s", last);
    wiz_flip();
}

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    /* 8-bit palette pages; sound at 22050 Hz, 16-bit, mono. */
    if (wiz_init(8, 22050, 16, 0) != 0) {
        fprintf(stderr, "hello: cannot start the device layer\n");
        return 1;
    }
    /* wiz_init leaves the draw page on the screen: without this flip, the
       first frame would be drawn where it shows and hidden by its own flip. */
    wiz_flip();
    show(NULL);
    for (;;) {
        uint32_t pressed = wiz_wait_press(0);
        if (pressed & WIZ_BUTTON_MENU)
            break;
        printf("hello: %s\n", button_name(pressed));
        show(button_name(pressed));
    }
    wiz_deinit();
    return 0;
}
