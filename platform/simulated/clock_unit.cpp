// Clock unit. Faked: the PLL register is plain storage; setting the update
// bit of the clock mode register makes it read set twice more, after which
// the unit has "taken" the setting and the bit reads clear. A test can make
// the bit stick.
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/simulated/update_bit.h"

namespace sim {
namespace {

// CLK_CPU_PLL   0xF004  32  PLL setting
// CLK_MODE      0xF07C  32  bit 15: take the PLL setting

struct ClockUnit {
    UpdateBit update{CLK_MODE, 32, CLK_MODE_UPDATE};
};

ClockUnit unit;

int width(uint32_t offset)
{
    return offset == CLK_CPU_PLL || offset == CLK_MODE ? 32 : 0;
}

uint32_t read(uint32_t offset, int w, Call &)
{
    return offset == CLK_MODE ? unit.update.read() : load(offset, w);
}

void write(uint32_t offset, uint32_t value, int w, Call &)
{
    store(offset, value, w);
    if (offset == CLK_MODE)
        unit.update.written(value);
}

void reset_block()
{
    unit = ClockUnit{};
    // 533 MHz, as the system menu leaves it.
    store(CLK_CPU_PLL, field_prep(CLK_PLL_P, CLK_PLL_P_VALUE) | field_prep(CLK_PLL_M, 177), 32);
    store(CLK_MODE, 0, 32);
}

}  // namespace

const Block clock_unit_block = {"clock unit", CLK_BASE, CLK_BASE + CLK_SIZE - 1, width, read, write, reset_block};

void set_clock_update_sticks(bool on)
{
    ModelLock lock;
    unit.update.sticks = on;
}

}  // namespace sim
