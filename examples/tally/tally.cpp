// tally: counts the buttons pressed until MENU, the last one and its count
// on the screen, and then prints the tally, the most pressed first. A C++17
// program on the standard library (std::string, std::vector, std::map,
// <algorithm>, iostreams), the same on the handheld and the desktop.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "korvalen/sim_main.h"
#include "korvalen/wiz.h"

namespace {

const std::vector<std::pair<std::uint32_t, std::string>> button_names = {
    {WIZ_BUTTON_UP, "UP"},       {WIZ_BUTTON_DOWN, "DOWN"},     {WIZ_BUTTON_LEFT, "LEFT"},
    {WIZ_BUTTON_RIGHT, "RIGHT"}, {WIZ_BUTTON_A, "A"},           {WIZ_BUTTON_B, "B"},
    {WIZ_BUTTON_X, "X"},         {WIZ_BUTTON_Y, "Y"},           {WIZ_BUTTON_L, "L"},
    {WIZ_BUTTON_R, "R"},         {WIZ_BUTTON_SELECT, "SELECT"}, {WIZ_BUTTON_VOLUP, "VOLUME UP"},
    {WIZ_BUTTON_VOLDOWN, "VOLUME DOWN"},
};

// The buttons of one press, joined by "+" where several went down together.
std::string press_name(std::uint32_t pressed)
{
    std::string name;
    for (const auto &[bit, button] : button_names) {
        if (pressed & bit)
            name += (name.empty() ? "" : "+") + button;
    }
    return name.empty() ? "?" : name;
}

// One frame on the draw page, shown by the flip; the page still holds the
// frame before last, so it is cleared first.
void show(const std::string &last, int count)
{
    std::memset(wiz_draw_page(), 0, WIZ_SCREEN_WIDTH * WIZ_SCREEN_HEIGHT);
    wiz_text(16, 16, "TALLY");
    wiz_text(16, 32, "PRESS BUTTONS, MENU ENDS");
    if (!last.empty()) {
        // wiz_text draws at most 32 characters.
        char line[33];
        std::snprintf(line, sizeof line, "%s: %d", last.c_str(), count);
        wiz_text(16, 48, line);
    }
    wiz_flip();
}

}  // namespace

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    if (wiz_init(8, 22050, 16, 0) != 0) {
        std::cerr << "tally: cannot start the device layer\n";
        return 1;
    }
    wiz_flip();
    show("", 0);

    std::map<std::string, int> tally;
    for (;;) {
        std::uint32_t pressed = wiz_wait_press(0);
        if (pressed & WIZ_BUTTON_MENU)
            break;
        std::string name = press_name(pressed);
        show(name, ++tally[name]);
    }

    // The most pressed first; among equals, the map's order (by name).
    std::vector<std::pair<std::string, int>> rows(tally.begin(), tally.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[name, count] : rows)
        std::cout << "tally: " << name << " " << count << "\n";
    wiz_deinit();
    return 0;
}
