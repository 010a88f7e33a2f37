// An update-request bit as the clock unit and the memory controller have
// one: set by a write, it reads set a few more times while the unit takes the
// new setting, then clears by itself, unless a test has made it stick.
#pragma once

#include <stdint.h>

#include "platform/simulated/soc.h"

namespace sim {

class UpdateBit {
public:
    constexpr UpdateBit(uint32_t offset, int width, uint32_t bit) : offset_(offset), width_(width), bit_(bit) {}

    void reset()
    {
        pending_reads_ = 0;
        sticks_ = false;
    }

    void set_sticks(bool sticks) { sticks_ = sticks; }

    // After the register was written with this value.
    void written(uint32_t value)
    {
        if (value & bit_)
            pending_reads_ = reads_until_taken;
    }

    // The register as a read sees it; the unit may take the setting now.
    uint32_t read()
    {
        uint32_t value = load(offset_, width_);
        if ((value & bit_) && !sticks_) {
            if (pending_reads_ == 0)
                store(offset_, value & ~bit_, width_);
            else
                pending_reads_--;
        }
        return value;
    }

private:
    static const int reads_until_taken = 2;
    uint32_t offset_;
    int width_;
    uint32_t bit_;
    int pending_reads_ = 0;
    bool sticks_ = false;
};

}  // namespace sim
