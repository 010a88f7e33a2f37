// Display controller. The status register's frame flag (bit 10) rises at
// every frame boundary of a 60 Hz panel, counted on the tick source, and
// clears when it is written as 1; the other status bits are storage.
// Faked: the LCD timing registers, the clock divider and the control
// register at 0x308E are plain storage; the panel's timing is not derived
// from them. A wrap of the 32-bit tick count counts as a frame boundary.
#include <stdint.h>

#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

namespace sim {
namespace {

// DPC_HTOTAL .. DPC_VAEND  0x307C-0x308A  16  LCD timings
// DPC_STATUS               0x308C         16  bit 10: frame flag, write 1 to clear
// DPC_CONTROL              0x308E         16  saved and restored by the system
// DPC_CLKDIV0              0x31C4         16  DPC_CLKDIV0_DIVIDER: clock divider - 1

const uint64_t frames_per_second = 60;
const uint64_t ticks_per_second = 1000000;

struct DisplayController {
    uint64_t last_frame = 0;            // the frame the flag was last brought up to date in
};

DisplayController controller;

uint64_t frame_now() { return (uint64_t)clock_peek() * frames_per_second / ticks_per_second; }

// Raise the flag if a frame boundary has passed since it was last looked at.
void update_frame_flag()
{
    uint64_t frame = frame_now();
    if (frame != controller.last_frame) {
        controller.last_frame = frame;
        store(DPC_STATUS, load(DPC_STATUS, 16) | DPC_STATUS_FRAME, 16);
    }
}

int width(uint32_t offset)
{
    if (offset >= DPC_HTOTAL && offset <= DPC_CONTROL && offset % 2 == 0)
        return 16;
    return offset == DPC_CLKDIV0 ? 16 : 0;
}

uint32_t read(uint32_t offset, int w, Call &)
{
    if (offset == DPC_STATUS)
        update_frame_flag();
    return load(offset, w);
}

void write(uint32_t offset, uint32_t value, int w, Call &)
{
    if (offset != DPC_STATUS) {
        store(offset, value, w);
        return;
    }
    update_frame_flag();
    uint32_t flag = load(DPC_STATUS, 16) & DPC_STATUS_FRAME;
    if (value & DPC_STATUS_FRAME)
        flag = 0;
    store(DPC_STATUS, (value & ~(uint32_t)DPC_STATUS_FRAME) | flag, 16);
}

void reset_block()
{
    // The tick source starts again at 0 along with the panel.
    controller = DisplayController{};
    // The timings the system menu leaves behind: a 320x240 panel at 9 MHz.
    const uint16_t timings[] = {397, 1, 37, 277, 341, 0, 17, 337};
    for (unsigned i = 0; i < 8; i++)
        store(DPC_HTOTAL + 2 * i, timings[i], 16);
    store(DPC_CONTROL, 0x1B00, 16);
    store(DPC_CLKDIV0, 0x0080, 16);
}

}  // namespace

const Block display_controller_block = {"display controller", DPC_BASE, DPC_BASE + DPC_SIZE - 1, width, read, write,
                                        reset_block};

}  // namespace sim
