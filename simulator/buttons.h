// The handheld's buttons by the names that scripts and the keyboard map use,
// with their bits in the button word.
#pragma once

#include <stdint.h>

#include <string_view>

namespace ksim {

struct ButtonName {
    const char *name;
    uint32_t bit;
};

inline constexpr ButtonName button_names[] = {
    {"up", 0x40000},    {"down", 0x80000},  {"left", 0x10000},   {"right", 0x20000},
    {"l", 0x80},        {"r", 0x40},        {"a", 0x100000},     {"b", 0x200000},
    {"x", 0x400000},    {"y", 0x800000},    {"select", 0x200},   {"menu", 0x100},
    {"volup", 0x400},   {"voldown", 0x800},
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
