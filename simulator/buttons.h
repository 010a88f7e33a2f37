// The handheld's buttons by the names that scripts and the keyboard map use,
// with their bits in the button word.
#pragma once

#include <stdint.h>

#include <string_view>

#include "platform/buttons.h"

namespace ksim {

struct ButtonName {
    const char *name;
    uint32_t bit;
};

inline constexpr ButtonName button_names[] = {
    {"up", WIZ_BUTTON_UP},       {"down", WIZ_BUTTON_DOWN},     {"left", WIZ_BUTTON_LEFT},
    {"right", WIZ_BUTTON_RIGHT}, {"l", WIZ_BUTTON_L},           {"r", WIZ_BUTTON_R},
    {"a", WIZ_BUTTON_A},         {"b", WIZ_BUTTON_B},           {"x", WIZ_BUTTON_X},
    {"y", WIZ_BUTTON_Y},         {"select", WIZ_BUTTON_SELECT}, {"menu", WIZ_BUTTON_MENU},
    {"volup", WIZ_BUTTON_VOLUP}, {"voldown", WIZ_BUTTON_VOLDOWN},
};

// The bit of a button name, or 0 for a name that is not a button.
inline uint32_t button_bit(std::string_view name)
{
    for (const ButtonName &button : button_names)
        if (name == button.name)
            return button.bit;
    return 0;
}

}  // namespace ksim
