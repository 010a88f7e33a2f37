// The simulated panel's picture: the latched layers, read from the reserved
// region through their page address, strides and extents, in 8-bit palette
// or RGB565 format. Each row is checked against the region once: the pixels
// of a row that lie inside it are read through a pointer, looked up in the
// colour table built when layer 1 took its palette. Faked: memory outside
// the reserved region is not modelled and shows what lies beneath (black
// where no layer does); a format other than these two leaves its layer out;
// layer 1 lies over layer 0 without blending.
#include <algorithm>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "platform/simulated/layer_state.h"
#include "platform/simulated/sim.h"

namespace sim {
namespace {

struct LayerRegisters {
    uint32_t control, hstride, vstride, hextent, vextent, address;
};

const LayerRegisters layers[2] = {
    {MLC_L0_CONTROL, MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_HEXTENT, MLC_L0_VEXTENT, MLC_L0_ADDRESS},
    {MLC_L1_CONTROL, MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_L1_ADDRESS},
};

const uint64_t region_end = (uint64_t)PHYS_REGION + REGION_SIZE;

// The pixels [first, end) of a row of count pixels at physical address row,
// step bytes apart and bytes wide, that lie wholly inside the region.
struct Span {
    int64_t first;
    int64_t end;
};

Span inside_region(uint64_t row, uint64_t step, int bytes, int64_t count)
{
    if (row + bytes > region_end)
        return {0, 0};
    if (step == 0)
        return row >= PHYS_REGION ? Span{0, count} : Span{0, 0};
    int64_t first = row >= PHYS_REGION ? 0 : (int64_t)((PHYS_REGION - row + step - 1) / step);
    int64_t end = (int64_t)((region_end - bytes - row) / step) + 1;
    return {std::min(first, count), std::min(end, count)};
}

void draw_row(uint32_t *out, const uint8_t *in, uint64_t step, int bytes, int64_t count, const uint32_t *colours)
{
    if (bytes == 2) {
        for (int64_t x = 0; x < count; x++) {
            const uint8_t *pixel = in + x * step;
            out[x] = rgb888_from_565((uint16_t)(pixel[0] | pixel[1] << 8));
        }
    } else if (step == 1) {
        // The launcher's case, every frame: unrolled, it costs about four
        // instructions a pixel.
#pragma GCC unroll 8
        for (int64_t x = 0; x < count; x++)
            out[x] = colours[in[x]];
    } else {
        for (int64_t x = 0; x < count; x++)
            out[x] = colours[in[x * step]];
    }
}

void draw_layer(Frame &frame, const LayerState &state, const LayerRegisters &regs, const uint8_t *memory)
{
    uint32_t control = state.at(regs.control);
    if ((control & MLC_LAYER_ENABLE) == 0 || memory == nullptr)
        return;
    uint32_t format = control & MLC_FORMAT_MASK;
    int bytes = format == MLC_FORMAT_PALETTE ? 1 : format == MLC_FORMAT_RGB565 ? 2 : 0;
    if (bytes == 0)
        return;

    uint32_t size = state.at(MLC_SCREEN_SIZE);
    int64_t width = std::min<int64_t>(
        {(int64_t)state.at(regs.hextent) + 1, (int64_t)field_get(MLC_SCREEN_WIDTH, size) + 1, frame.width});
    int64_t height = std::min<int64_t>(
        {(int64_t)state.at(regs.vextent) + 1, (int64_t)field_get(MLC_SCREEN_HEIGHT, size) + 1, frame.height});
    uint64_t address = state.at(regs.address), hstride = state.at(regs.hstride), vstride = state.at(regs.vstride);

    for (int64_t y = 0; y < height; y++) {
        uint64_t row = address + (uint64_t)y * vstride;
        Span span = inside_region(row, hstride, bytes, width);
        if (span.first >= span.end)
            continue;
        const uint8_t *in = memory + (row + (uint64_t)span.first * hstride - PHYS_REGION);
        draw_row(&frame.rgb[(size_t)(y * frame.width + span.first)], in, hstride, bytes, span.end - span.first,
                 state.colours.data());
    }
}

}  // namespace

uint32_t rgb888_from_565(uint16_t colour)
{
    uint32_t r = colour >> 11, g = (colour >> 5) & 0x3F, b = colour & 0x1F;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return r << 16 | g << 8 | b;
}

Frame compose()
{
    LayerState state = layer_state();
    Frame frame;
    frame.rgb.assign((size_t)frame.width * frame.height, 0);
    for (const LayerRegisters &regs : layers)
        draw_layer(frame, state, regs, region());
    return frame;
}

}  // namespace sim
