// An update-request bit as the clock unit and the memory controller have
// one: set by a write, it reads set a few more times while the unit takes the
// new setting, then clears by itself, unless a test has made it stick. Part
// of its block's state, so a fresh block starts with a fresh bit.
#pragma once

#include <stdint.h>

#include "platform/simulated/soc.h"

namespace sim {

struct UpdateBit {
    static const int reads_until_taken = 2;

    uint32_t offset;
    int width;
    uint32_t bit;
    int pending_reads = 0;
    bool sticks = false;

    // After the register was written with this value.
    void written(uint32_t value)
    {
        if (value & bit)
            pending_reads = reads_until_taken;
    }

    // The register as a read sees it; the unit may take the setting now.
    uint32_t read()
    {
        uint32_t value = load(offset, width);
        if ((value & bit) && !sticks) {
            if (pending_reads == 0)
                store(offset, value & ~bit, width);
            else
                pending_reads--;
        }
        return value;
    }
};

}  // namespace sim
