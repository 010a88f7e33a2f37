// Layer controller. The registers are storage that reads back as written
// (the commit bits too: they are actions, not status, and stay set in the
// register until the guest writes them clear). What the panel uses is the
// latched copy: a write of a layer's control register with bit 4 set takes
// that layer's control, strides, extents and page address; a write of the
// top control with bit 3 set takes the top control, the screen size and the
// screen setting. Palette port writes fill a pending colour table, which is
// taken at layer 1's commit. Faked: settings are taken at once, not at the
// next frame, and only the fields the compositor needs are interpreted.
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "platform/simulated/layer_state.h"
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
//          0x4070 palette port: (index << 24) | RGB565, write-only in effect
const uint32_t top_registers[] = {MLC_TOP_CONTROL, MLC_SCREEN_SIZE, MLC_SCREEN_SETTING};
const uint32_t layer0_registers[] = {MLC_L0_HEXTENT, MLC_L0_VEXTENT, MLC_L0_CONTROL,
                                     MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_ADDRESS};
const uint32_t layer1_registers[] = {MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_L1_CONTROL,
                                     MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_ADDRESS};

struct LayerController {
    LayerState latched;                       // what the panel uses
    std::array<uint16_t, 256> pending{};      // palette port values, taken at layer 1's commit
    bool address_written = false;             // layer 1's page address, since its last commit
    std::function<void(bool)> observer;
};

LayerController controller;

int width(uint32_t offset)
{
    for (uint32_t r : top_registers)
        if (r == offset)
            return 32;
    for (uint32_t r : layer0_registers)
        if (r == offset)
            return 32;
    for (uint32_t r : layer1_registers)
        if (r == offset)
            return 32;
    return offset == MLC_L1_PALETTE ? 32 : 0;
}

template <size_t n>
void take(const uint32_t (&offsets)[n])
{
    for (uint32_t offset : offsets)
        controller.latched.registers[(offset - MLC_BASE) / 4] = load(offset, 32);
}

void take_palette()
{
    controller.latched.palette = controller.pending;
    for (int k = 0; k < 256; k++)
        controller.latched.colours[k] = rgb888_from_565(controller.pending[k]);
}

uint32_t read(uint32_t offset, int w, Call &) { return load(offset, w); }

void write(uint32_t offset, uint32_t value, int w, Call &call)
{
    store(offset, value, w);
    switch (offset) {
    case MLC_L1_PALETTE:
        controller.pending[field_get(MLC_PALETTE_INDEX, value)] = (uint16_t)field_get(MLC_PALETTE_COLOUR, value);
        break;
    case MLC_L1_ADDRESS:
        controller.address_written = true;
        break;
    case MLC_TOP_CONTROL:
        if (value & MLC_TOP_COMMIT)
            take(top_registers);
        break;
    case MLC_L0_CONTROL:
        if (value & MLC_LAYER_COMMIT)
            take(layer0_registers);
        break;
    case MLC_L1_CONTROL:
        if (value & MLC_LAYER_COMMIT) {
            take(layer1_registers);
            take_palette();
            call.frame = true;
            call.flip = controller.address_written;
            controller.address_written = false;
        }
        break;
    }
}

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

    // The controller has taken those settings; its colour table is black.
    controller = LayerController{};
    layer_controller_take_all();
}

}  // namespace

void layer_controller_take_all()
{
    take(top_registers);
    take(layer0_registers);
    take(layer1_registers);
    take_palette();
}

const Block layer_controller_block = {"layer controller", MLC_BASE, MLC_BASE + MLC_SIZE - 1, width, read, write, reset_block};

std::function<void(bool)> frame_observer() { return controller.observer; }

LayerState layer_state()
{
    ModelLock lock;
    return controller.latched;
}

void set_frame_observer(std::function<void(bool flip)> callback)
{
    ModelLock lock;
    controller.observer = std::move(callback);
}

uint32_t latched(uint32_t offset)
{
    if (offset < MLC_BASE || offset > MLC_BASE + MLC_SIZE - 4 || offset % 4 != 0 || offset == MLC_L1_PALETTE)
        return 0;
    ModelLock lock;
    return controller.latched.at(offset);
}

std::vector<uint16_t> taken_palette()
{
    ModelLock lock;
    return std::vector<uint16_t>(controller.latched.palette.begin(), controller.latched.palette.end());
}

}  // namespace sim
