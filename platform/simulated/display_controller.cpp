// Display controller. Faked: the LCD timing registers, the clock divider and
// the control register at 0x308E are plain storage; the panel's timing is
// not derived from them.
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

namespace sim {
namespace {

// DPC_HTOTAL .. DPC_VAEND  0x307C-0x308A  16  LCD timings
// DPC_STATUS               0x308C         16  bit 10: frame flag
// DPC_CONTROL              0x308E         16  saved and restored by the system
// DPC_CLKDIV0              0x31C4         16  bits 4-9: clock divider - 1

int width(uint32_t offset)
{
    if (offset >= DPC_HTOTAL && offset <= DPC_CONTROL && offset % 2 == 0)
        return 16;
    return offset == DPC_CLKDIV0 ? 16 : 0;
}

uint32_t read(uint32_t offset, int w) { return load(offset, w); }

void write(uint32_t offset, uint32_t value, int w) { store(offset, value, w); }

void reset_block()
{
    // The timings the system menu leaves behind: a 320x240 panel at 9 MHz.
    const uint16_t timings[] = {397, 1, 37, 277, 341, 0, 17, 337};
    for (unsigned i = 0; i < 8; i++)
        store(DPC_HTOTAL + 2 * i, timings[i], 16);
    store(DPC_CONTROL, 0x1B00, 16);
    store(DPC_CLKDIV0, 0x0C85, 16);
}

}  // namespace

const Block display_controller_block = {"display controller", 0x3000, 0x31FF, width, read, write, reset_block};

}  // namespace sim
