// Layer controller. Faked: every register is plain storage.
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

namespace sim {
namespace {

// MLC_TOP_CONTROL     0x4000  bit 3: take screen size and setting
// MLC_SCREEN_SIZE     0x4004  (w - 1) | (h - 1) << 16
// MLC_SCREEN_SETTING  0x4008
// layer 0: 0x400C hextent, 0x4010 vextent, 0x4024 control (bit 4 commit),
//          0x4028 hstride, 0x402C vstride, 0x4038 page address
// layer 1: 0x4040 hextent, 0x4044 vextent, 0x4058 control (bit 4 commit),
//          0x405C hstride, 0x4060 vstride, 0x406C page address,
//          0x4070 palette port
const uint32_t registers[] = {
    MLC_TOP_CONTROL, MLC_SCREEN_SIZE, MLC_SCREEN_SETTING,
    MLC_L0_HEXTENT, MLC_L0_VEXTENT, MLC_L0_CONTROL, MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_ADDRESS,
    MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_L1_CONTROL, MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_ADDRESS,
    MLC_L1_PALETTE,
};

int width(uint32_t offset)
{
    for (uint32_t r : registers)
        if (r == offset)
            return 32;
    return 0;
}

uint32_t read(uint32_t offset, int w) { return load(offset, w); }

void write(uint32_t offset, uint32_t value, int w) { store(offset, value, w); }

void reset_block()
{
    // What the system menu leaves behind: 16-bit layers on a framebuffer
    // outside the reserved region.
    store(MLC_SCREEN_SIZE, 0x00EF013F, 32);
    store(MLC_L0_HEXTENT, 319, 32);
    store(MLC_L0_VEXTENT, 239, 32);
    store(MLC_L0_CONTROL, MLC_FORMAT_RGB565_L0, 32);
    store(MLC_L0_HSTRIDE, 2, 32);
    store(MLC_L0_VSTRIDE, 640, 32);
    store(MLC_L0_ADDRESS, 0x03100000, 32);
    store(MLC_L1_HEXTENT, 319, 32);
    store(MLC_L1_VEXTENT, 239, 32);
    store(MLC_L1_CONTROL, MLC_FORMAT_RGB565_L1, 32);
    store(MLC_L1_HSTRIDE, 2, 32);
    store(MLC_L1_VSTRIDE, 640, 32);
    store(MLC_L1_ADDRESS, 0x03125800, 32);
}

}  // namespace

const Block layer_controller_block = {"layer controller", 0x4000, 0x40FF, width, read, write, reset_block};

}  // namespace sim
