// The board's pictures of the panel: an 8-bit page with the colour table it
// was shown with, or an RGB image where the panel showed something else.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace board {

struct Picture {
    static const int width = 320;
    static const int height = 240;
    bool indexed = false;
    std::vector<uint8_t> indices;               // indexed: one palette index per pixel
    std::array<uint32_t, 256> palette{};        // indexed: 0x00RRGGBB
    std::vector<uint32_t> rgb;                  // otherwise: 0x00RRGGBB per pixel
};

}  // namespace board
