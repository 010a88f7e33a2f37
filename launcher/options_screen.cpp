// The options screen: the chosen game, its twelve option rows and a cursor,
// over the background picture.
#include <errno.h>
#include <string.h>

#include "device/wiz.h"
#include "launcher/launcher.h"

// Runs the options screen as a loop of draw, flip, wait for a press and act on it.
// options_screen_act changes the cursor or the option record and reports what the press asks for;
// options_screen then stays, returns to the list, or saves and launches. The chosen game is read
// from both selection and selected_path, so neither may change while the loop runs.
enum { ROWS_X = 41, ROWS_Y = 68, ROW_HEIGHT = 10, RELEASE_TICKS = 150000, TITLE_CHARS = 32 };

static void draw_row(int y, struct option_row_text t)
{
    switch (t.kind) {
    case OPTION_TEXT_FIXED:
        wiz_text(ROWS_X, y, t.format);
        break;
    case OPTION_TEXT_NUMBER:
        wiz_text_fmt(ROWS_X, y, t.format, t.number);
        break;
    case OPTION_TEXT_NUMBER_WORD:
        wiz_text_fmt(ROWS_X, y, t.format, t.number, t.word);
        break;
    case OPTION_TEXT_WORD:
        wiz_text_fmt(ROWS_X, y, t.format, t.word);
        break;
    case OPTION_TEXT_NONE:
    default:
        break;
    }
}

void options_screen_draw(int32_t cursor)
{
    show_picture(wiz_background_picture);
    char title[TITLE_CHARS + 1];
    // strncpy writes no terminator when the entry has 32 characters or more, hence the next line.
    // The folder prefix counts too, leaving 27 characters for the name.
    strncpy(title, game_entry(selection), TITLE_CHARS);
    title[TITLE_CHARS] = '\0';
    wiz_text(ROWS_X, 48, title);
    for (int row = 0; row < OPTION_ROWS; row++)
        draw_row(ROWS_Y + ROW_HEIGHT * row, option_row(row));
    wiz_text(ROWS_X, 198, "Press B to confirm, X to return");
    wiz_text(25, ROWS_Y + ROW_HEIGHT * cursor, " >");
}

enum options_action options_screen_act(int32_t *cursor, uint32_t word)
{
    // One movement or change per press, Down first.
    if (word & WIZ_BUTTON_DOWN)
        *cursor = (*cursor + 1) % OPTION_ROWS;
    else if (word & WIZ_BUTTON_UP)
        *cursor = *cursor - 1 < 0 ? OPTION_ROWS - 1 : *cursor - 1;
    else if (word & WIZ_BUTTON_R)
        step_option(*cursor, WIZ_BUTTON_R);
    else if (word & WIZ_BUTTON_L)
        step_option(*cursor, WIZ_BUTTON_L);
    // Tested after the step, so a value changed in the same press is already in the record when it
    // is saved. Confirm wins over back.
    if (word & WIZ_BUTTONS_CONFIRM)
        return OPTIONS_CONFIRM;
    if (word & WIZ_BUTTONS_BACK)
        return OPTIONS_BACK;
    return OPTIONS_STAY;
}

// Waiting for release first also keeps the confirm that opened this screen from starting the
// emulator at once.
static uint32_t next_press(void)
{
    // Every press acts once: a held button does not repeat here.
    while (wiz_buttons(0) & WIZ_BUTTONS_ANY)
        wiz_delay_ticks(RELEASE_TICKS);
    uint32_t word;
    do
        word = wiz_buttons(0);
    while (!(word & WIZ_BUTTONS_ANY));
    return word;
}

void options_screen(void)
{
    int32_t cursor = 0;
    for (;;) {
        options_screen_draw(cursor);
        wiz_flip();
        enum options_action action = options_screen_act(&cursor, next_press());
        if (action == OPTIONS_BACK)
            return;
        if (action == OPTIONS_CONFIRM) {
            save_options(game_entry(selection));
            launch_emulator(emulator_name, selected_path);
            // Reached only when the launch failed. The device layer is shut down by then, so the
            // loop cannot go on drawing.
            launcher_fail(emulator_name, errno);
        }
    }
}
