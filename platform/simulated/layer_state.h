// Inside the simulated SoC: the layer controller's latched state, handed to
// the compositor as one consistent copy.
#pragma once

#include <stdint.h>

#include <array>

#include "platform/regs.h"

namespace sim {

struct LayerState {
    std::array<uint32_t, MLC_SIZE / 4> registers{};   // by (offset - MLC_BASE) / 4
    std::array<uint16_t, 256> palette{};              // the taken colour table, RGB565
    // What the panel makes of the taken colours (0x00RRGGBB), built when
    // layer 1 takes its palette, so that composing looks each pixel up once.
    std::array<uint32_t, 256> colours{};

    uint32_t at(uint32_t offset) const { return registers[(offset - MLC_BASE) / 4]; }
};

// A copy of the latched state, taken under the model lock.
LayerState layer_state();

}  // namespace sim
