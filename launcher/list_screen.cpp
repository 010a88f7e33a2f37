// The game list screen: up to 21 catalogue entries over the background
// picture, an arrow on the highlighted one, and the buttons that move it.
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"

enum { LIST_X = 38, LIST_Y = 45, LIST_ROW_HEIGHT = 8, REPEAT_TICKS = 100000 };

int32_t list_first_visible(int32_t selected, int32_t count)
{
    if (selected <= 9)
        return 0;
    if (selected <= count - 11)
        return selected - 10;
    return count - LIST_ROWS > 0 ? count - LIST_ROWS : 0;
}

void list_wrap_selection(void)
{
    // A jump to the other end, not a modulo.
    if (selection < 0)
        selection = game_count - 1;
    if (selection > game_count - 1)
        selection = 0;
}

void list_screen_draw(void)
{
    show_picture(wiz_background_picture);
    list_wrap_selection();
    int32_t first = list_first_visible(selection, game_count);
    for (int32_t i = first; i < game_count && i < first + LIST_ROWS; i++) {
        int y = LIST_Y + LIST_ROW_HEIGHT * (i - first);
        wiz_text(LIST_X, y, game_entry(i));
        if (i == selection) {
            // The head has a shadow, the shaft (a text starting with "-") none.
            wiz_text(28, y, ">");
            wiz_text(25, y - 1, "-");
        }
    }
}

void list_screen_act(uint32_t word)
{
    if (word & WIZ_BUTTON_UP)
        selection -= 1;
    if (word & WIZ_BUTTON_DOWN)
        selection += 1;
    if (word & WIZ_BUTTON_L)
        selection -= LIST_ROWS;
    if (word & WIZ_BUTTON_R)
        selection += LIST_ROWS;
    if ((word & WIZ_BUTTON_L) && (word & WIZ_BUTTON_R))
        exit_to_menu();
    if (!(word & WIZ_BUTTONS_CONFIRM))
        return;
    // A movement pressed with the confirm may have left the range.
    list_wrap_selection();
    // Every entry fits the selected path; the copy is bounded all the same.
    const char *entry = game_entry(selection);
    size_t length = strnlen(entry, sizeof selected_path - 1);
    memcpy(selected_path, entry, length);
    selected_path[length] = '\0';
    load_options(selected_path);
    options_screen();
}

static uint32_t next_press(void)
{
    // A button still held repeats after a short wait; a new press acts at once.
    if (wiz_buttons(0) & WIZ_BUTTONS_ANY)
        wiz_delay_ticks(REPEAT_TICKS);
    uint32_t word;
    do
        word = wiz_buttons(0);
    while (!(word & WIZ_BUTTONS_ANY));
    return word;
}

void game_list_screen(void)
{
    for (;;) {
        list_screen_draw();
        wiz_flip();
        list_screen_act(next_press());
    }
}
