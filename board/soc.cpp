/*
 * Plays the SoC's controllers on a register window that the running program also writes to.
 * Power-on fills the window and the private state; from then on poll raises the frame flag by
 * time, and on_store reacts to a register the program has just written, reading the value back
 * from the window. Layer settings pass through two stages: stores rest in the window until a
 * commit bit copies them into latched_, and layer 1's commit also copies pending_ colours into
 * taken_. picture works from those taken copies and the region's live pixels, so uncommitted
 * settings do not show.
 */
#include "board/soc.h"

#include <algorithm>

#include "platform/buttons.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"

namespace board {
namespace {

// Levels of the GPIO lines that carry no button: alternate highs and lows.
const uint32_t idle_lines = 0x55555555u & ~WIZ_BUTTONS_ANY;

const uint32_t top_registers[] = {MLC_TOP_CONTROL, MLC_SCREEN_SIZE, MLC_SCREEN_SETTING};
const uint32_t layer0_registers[] = {MLC_L0_HEXTENT, MLC_L0_VEXTENT, MLC_L0_CONTROL,
                                     MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_ADDRESS};
const uint32_t layer1_registers[] = {MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_L1_CONTROL,
                                     MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_ADDRESS};

struct LayerRegisters {
    uint32_t control, hstride, vstride, hextent, vextent, address;
};
// The order matters: picture draws entry 0 first and entry 1 over it.
const LayerRegisters layers[2] = {
    {MLC_L0_CONTROL, MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_HEXTENT, MLC_L0_VEXTENT, MLC_L0_ADDRESS},
    {MLC_L1_CONTROL, MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_L1_ADDRESS},
};

const uint64_t frame_ns = 1000000000ull / 60;

}  // namespace

// The program runs while the board polls: every access to the file is atomic.
uint32_t Soc::read32(uint32_t offset) const
{
    return __atomic_load_n((const uint32_t *)(window_ + offset), __ATOMIC_ACQUIRE);
}

uint16_t Soc::read16(uint32_t offset) const
{
    return __atomic_load_n((const uint16_t *)(window_ + offset), __ATOMIC_ACQUIRE);
}

void Soc::write32(uint32_t offset, uint32_t value)
{
    __atomic_store_n((uint32_t *)(window_ + offset), value, __ATOMIC_RELEASE);
}

void Soc::write16(uint32_t offset, uint16_t value)
{
    __atomic_store_n((uint16_t *)(window_ + offset), value, __ATOMIC_RELEASE);
}

// Each register goes to the word of latched_ that its distance from MLC_BASE gives: one 8 bytes in
// lands in latched_[2]. Offsets must lie within MLC_SIZE of MLC_BASE, the span the array covers.
void Soc::take(const uint32_t *offsets, int count)
{
    for (int i = 0; i < count; i++)
        latched_[(offsets[i] - MLC_BASE) / 4] = read32(offsets[i]);
}

void Soc::power_on(const std::vector<sim::RegisterValue> &values, uint32_t buttons)
{
    // Every register as the simulated handheld powers it on, so that what
    // the launcher saves and gives back is the same on both; the GPIO inputs
    // follow the buttons instead.
    sim::reset();
    if (!values.empty())
        sim::power_on(values);
    for (const sim::RegisterValue &r : sim::registers()) {
        if (r.offset >= GPIO_BASE && r.offset < GPIO_BASE + GPIO_SIZE)
            continue;
        // A 32-bit write to a 16-bit register would also overwrite the two bytes after it.
        if (r.width == 16)
            write16(r.offset, (uint16_t)r.value);
        else
            write32(r.offset, r.value);
    }
    // Starts in step with the status register, because on_store later rebuilds that bit from
    // frame_flag_.
    frame_flag_ = (read16(DPC_STATUS) & DPC_STATUS_FRAME) != 0;

    // The controller has taken those settings; its colour table is black.
    latched_.fill(0);
    take(top_registers, 3);
    take(layer0_registers, 6);
    take(layer1_registers, 6);
    pending_.fill(0);
    taken_.fill(0);
    address_written_ = false;

    set_buttons(buttons);
}

void Soc::set_buttons(uint32_t word)
{
    // A held button reads 0. idle_lines has the button bits cleared, so the OR cannot raise a held
    // button's line again.
    uint32_t levels = (~word & WIZ_BUTTONS_ANY) | idle_lines;
    write16(GPIO_INPUT_LOW, (uint16_t)levels);
    write16(GPIO_INPUT_HIGH, (uint16_t)(levels >> 16));
}

void Soc::poll(uint64_t now_ns)
{
    // At most one frame is raised per call, and the next is timed from now: a poll 50 ms after the
    // last frame sets the flag once, not three times.
    if (now_ns - last_frame_ns_ >= frame_ns) {
        last_frame_ns_ = now_ns;
        frame_flag_ = true;
        __atomic_fetch_or((uint16_t *)(window_ + DPC_STATUS), DPC_STATUS_FRAME, __ATOMIC_ACQ_REL);
    }
}

bool Soc::on_store(uint32_t offset)
{
    switch (offset) {
    // The units take a new setting at once, while the program waits: the
    // stores the tap logs are never changed under it.
    case CLK_MODE:
        write32(offset, read32(offset) & ~CLK_MODE_UPDATE);
        return false;
    case MEMC_TIMING1:
        write16(offset, (uint16_t)(read16(offset) & ~MEMC_TIMING1_UPDATE));
        return false;
    case MLC_L1_PALETTE: {
        uint32_t value = read32(offset);
        // The port register holds one entry at a time, so each store is collected here; picture
        // sees the colour only after layer 1's next commit.
        pending_[field_get(MLC_PALETTE_INDEX, value)] = (uint16_t)field_get(MLC_PALETTE_COLOUR, value);
        return false;
    }
    case MLC_L1_ADDRESS:
        address_written_ = true;
        return false;
    case MLC_TOP_CONTROL:
        if (read32(offset) & MLC_TOP_COMMIT)
            take(top_registers, 3);
        return false;
    case MLC_L0_CONTROL:
        if (read32(offset) & MLC_LAYER_COMMIT)
            take(layer0_registers, 6);
        return false;
    case MLC_L1_CONTROL: {
        // A store without the commit bit leaves address_written_ set, so the flip is still
        // reported when the commit comes.
        if (!(read32(offset) & MLC_LAYER_COMMIT))
            return false;
        take(layer1_registers, 6);
        taken_ = pending_;
        bool flip = address_written_;
        address_written_ = false;
        return flip;
    }
    case DPC_STATUS: {
        // The frame flag clears when it is written as 1; the other bits are storage.
        uint16_t value = read16(offset);
        if (value & DPC_STATUS_FRAME)
            frame_flag_ = false;
        // The store has already replaced the whole register, so the flag is put back from
        // frame_flag_. With the flag raised, a store with 0 in that bit leaves it reading 1, and a
        // store with 1 makes it read 0.
        write16(offset, (uint16_t)((value & ~DPC_STATUS_FRAME) | (frame_flag_ ? DPC_STATUS_FRAME : 0)));
        return false;
    }
    }
    return false;
}

Picture Soc::picture() const
{
    Picture picture;
    const int width = Picture::width, height = Picture::height;
    picture.rgb.assign((size_t)width * height, 0);
    std::vector<int> index((size_t)width * height, -1);       // an 8-bit pixel of layer 1 on top, or -1
    uint32_t size = latched(MLC_SCREEN_SIZE);
    bool layer0_shown = false;

    for (int n = 0; n < 2; n++) {
        const LayerRegisters &regs = layers[n];
        uint32_t control = latched(regs.control);
        uint32_t format = control & MLC_FORMAT_MASK;
        // A layer in any other format gets 0 bytes and is skipped like a disabled one.
        int bytes = format == MLC_FORMAT_PALETTE ? 1 : format == MLC_FORMAT_RGB565 ? 2 : 0;
        if ((control & MLC_LAYER_ENABLE) == 0 || bytes == 0)
            continue;
        layer0_shown |= n == 0;
        // The extent and screen fields hold the size less one: 319 means 320 pixels. Widening
        // before adding 1 keeps an extent of 0xFFFFFFFF from wrapping to 0, and the smallest of
        // the three bounds keeps x inside the picture.
        int64_t w = std::min<int64_t>({(int64_t)latched(regs.hextent) + 1, (int64_t)field_get(MLC_SCREEN_WIDTH, size) + 1, width});
        int64_t h = std::min<int64_t>({(int64_t)latched(regs.vextent) + 1, (int64_t)field_get(MLC_SCREEN_HEIGHT, size) + 1, height});
        uint64_t address = latched(regs.address), hstride = latched(regs.hstride), vstride = latched(regs.vstride);
        for (int64_t y = 0; y < h; y++)
            for (int64_t x = 0; x < w; x++) {
                uint64_t phys = address + (uint64_t)y * vstride + (uint64_t)x * hstride;
                // The whole pixel must lie in the region. One that does not leaves what is there:
                // black, or layer 0's pixel under layer 1.
                if (phys < PHYS_REGION || phys + bytes > (uint64_t)PHYS_REGION + REGION_SIZE)
                    continue;
                const uint8_t *pixel = region_ + (phys - PHYS_REGION);
                size_t at = (size_t)y * width + (size_t)x;
                // Two-byte pixels are stored low byte first: 0x00 then 0xF8 gives 0xF800.
                uint16_t colour = bytes == 1 ? taken_[pixel[0]] : (uint16_t)(pixel[0] | pixel[1] << 8);
                picture.rgb[at] = sim::rgb888_from_565(colour);
                index[at] = n == 1 && bytes == 1 ? pixel[0] : -1;
            }
    }

    // A screen that is one 8-bit page of layer 1 keeps its indices.
    if (!layer0_shown && std::none_of(index.begin(), index.end(), [](int i) { return i < 0; })) {
        picture.indexed = true;
        picture.indices.assign(index.begin(), index.end());
        for (int k = 0; k < 256; k++)
            picture.palette[k] = sim::rgb888_from_565(taken_[k]);
        // An indexed picture carries its indices and palette in place of rgb.
        picture.rgb.clear();
    }
    return picture;
}

}  // namespace board
