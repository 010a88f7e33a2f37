// Inside the simulated SoC: the layer controller's latched state, handed to
// the compositor as one consistent copy.
#pragma once

#include <stdint.h>

#include <array>

namespace sim {

struct LayerState {
    std::array<uint32_t, 0x40> registers{};   // by (offset - 0x4000) / 4
    std::array<uint16_t, 256> palette{};      // the taken colour table, RGB565

    uint32_t at(uint32_t offset) const { return registers[(offset - 0x4000) / 4]; }
};

LayerState layer_state();

}  // namespace sim
