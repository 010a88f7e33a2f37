// The panel's picture against a plain reference that looks every pixel up
// on its own: the same image for the odd layer settings the fast path has
// to get right (pages partly outside the reserved region, 16-bit pixels,
// small extents, strides other than a pixel's size).
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "platform/sys.h"
#include "tests/support/mapped_window.h"

namespace {

// Compares two ways of composing the panel's picture from the same simulated registers and memory.
// The fixture maps the reserved region, fills both ends with repeatable noise and loads a palette;
// each case then programs both layers and the screen size, and commits them. `sim::compose()`
// gives one frame, and `reference()` builds the other pixel by pixel from the latched registers.
// The two must agree in every pixel. Register state carries over from one case to the next, so
// each case writes both layers again.
const uint64_t region_end = (uint64_t)PHYS_REGION + REGION_SIZE;

struct Layer {
    uint32_t control;    // 0: left as reset leaves it (off)
    uint32_t address, hstride, vstride, hextent, vextent;
};

struct LayerRegisters {
    uint32_t control, address, hstride, vstride, hextent, vextent;
};

// Indexed by layer number. The order is also the drawing order in `reference()`: layer 0 first,
// then layer 1 over it.
const LayerRegisters registers[2] = {
    {MLC_L0_CONTROL, MLC_L0_ADDRESS, MLC_L0_HSTRIDE, MLC_L0_VSTRIDE, MLC_L0_HEXTENT, MLC_L0_VEXTENT},
    {MLC_L1_CONTROL, MLC_L1_ADDRESS, MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, MLC_L1_HEXTENT, MLC_L1_VEXTENT},
};

// Every pixel on its own: where it lies, whether it lies inside the
// region, and its colour through the taken palette or as RGB565.
sim::Frame reference(const uint8_t *region)
{
    sim::Frame frame;
    // Starts black, so a pixel that no layer supplies stays 0.
    frame.rgb.assign((size_t)frame.width * frame.height, 0);
    // One palette serves both layers here, so a layer 0 in palette format takes its colours from
    // it too.
    std::vector<uint16_t> palette = sim::taken_palette();
    uint32_t size = sim::latched(MLC_SCREEN_SIZE);
    for (const LayerRegisters &r : registers) {
        uint32_t control = sim::latched(r.control);
        uint32_t format = control & MLC_FORMAT_MASK;
        int bytes = format == MLC_FORMAT_PALETTE ? 1 : format == MLC_FORMAT_RGB565 ? 2 : 0;
        if (!(control & MLC_LAYER_ENABLE) || bytes == 0)
            continue;
        // Extents and screen sizes are stored as one less than the count: 319 means 320 pixels.
        // Widening before the + 1 keeps an extent of 0xFFFFFFFF from wrapping to 0.
        int64_t width = std::min<int64_t>({(int64_t)sim::latched(r.hextent) + 1,
                                           (int64_t)field_get(MLC_SCREEN_WIDTH, size) + 1, frame.width});
        int64_t height = std::min<int64_t>({(int64_t)sim::latched(r.vextent) + 1,
                                            (int64_t)field_get(MLC_SCREEN_HEIGHT, size) + 1, frame.height});
        for (int64_t y = 0; y < height; y++)
            for (int64_t x = 0; x < width; x++) {
                // Summed in 64 bits, so an address near the top of the 32-bit range runs past the
                // region's end instead of wrapping round.
                uint64_t at = sim::latched(r.address) + (uint64_t)y * sim::latched(r.vstride) +
                              (uint64_t)x * sim::latched(r.hstride);
                // A pixel counts only if all its bytes are inside. Skipping it leaves what is
                // already in the frame, so layer 0 shows through where layer 1 runs out.
                if (at < PHYS_REGION || at + bytes > region_end)
                    continue;
                const uint8_t *pixel = region + (at - PHYS_REGION);
                // Read byte by byte, low byte first, because a 16-bit pixel may start at an odd
                // address.
                uint16_t colour = bytes == 1 ? palette[pixel[0]] : (uint16_t)(pixel[0] | pixel[1] << 8);
                frame.rgb[(size_t)(y * frame.width + x)] = sim::rgb888_from_565(colour);
            }
    }
    return frame;
}

class Compositor : public MappedWindow {
protected:
    void SetUp() override
    {
        MappedWindow::SetUp();
        int fd = sys_open("/dev/mem", O_RDWR);
        ASSERT_GE(fd, 0);
        void *mapping = sys_mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS_REGION);
        sys_close(fd);
        ASSERT_NE(mapping, MAP_FAILED);
        region = (uint8_t *)mapping;
        // Pixels where the cases look: the first and the last 1 MiB.
        std::mt19937 random(11);
        for (uint32_t i = 0; i < 0x100000; i++) {
            region[i] = (uint8_t)random();
            region[REGION_SIZE - 1 - i] = (uint8_t)random();
        }
        for (uint32_t k = 0; k < 256; k++)
            reg_write32(w, MLC_L1_PALETTE, field_prep(MLC_PALETTE_INDEX, k) | (uint16_t)random());
    }

    void set(int index, const Layer &layer)
    {
        const LayerRegisters &r = registers[index];
        reg_write32(w, r.control, layer.control);
        reg_write32(w, r.address, layer.address);
        reg_write32(w, r.hstride, layer.hstride);
        reg_write32(w, r.vstride, layer.vstride);
        reg_write32(w, r.hextent, layer.hextent);
        reg_write32(w, r.vextent, layer.vextent);
        // The commit bit goes in last, once all six registers hold the new layer, and is added
        // without disturbing the control value.
        reg_set_bits32(w, r.control, MLC_LAYER_COMMIT);
    }

    uint8_t *region = nullptr;
};

const uint32_t palette_l1 = MLC_FORMAT_PALETTE_L1;
const uint32_t rgb565_l1 = MLC_FORMAT_RGB565_L1;
const uint32_t palette_l0_on = MLC_FORMAT_PALETTE_L0 | MLC_LAYER_ENABLE;
const uint32_t top_page = PHYS_REGION + 0x1000;
// At 320 bytes a row, rows 0 to 99 lie inside and row 100 starts exactly at the region's end.
const uint32_t end_page = (uint32_t)(region_end - 320 * 100);     // 100 rows inside

TEST_F(Compositor, GivesThePixelsOfAPlainPerPixelLookUp)
{
    // In the case 320 * 50 + 7 bytes before the region, row 50 starts 7 bytes early, so its first
    // pixel inside is x = 7. With pixels three bytes apart, row 20 starts 4 bytes early: x = 0 and
    // x = 1 fall outside and x = 2 lands on byte 2.
    struct Case {
        const char *what;
        Layer layer1;
        Layer layer0;
        uint32_t screen_size;
    } cases[] = {
        {"the launcher's page", {palette_l1, top_page, 1, 320, 319, 239}, {}, 0x00EF013F},
        {"running off the region's end", {palette_l1, end_page, 1, 320, 319, 239}, {}, 0x00EF013F},
        {"a row straddling the region's end", {palette_l1, end_page + 160, 1, 320, 319, 239}, {}, 0x00EF013F},
        {"starting before the region, a row straddling its start",
         {palette_l1, PHYS_REGION - 320 * 50 - 7, 1, 320, 319, 239}, {}, 0x00EF013F},
        {"16-bit pixels starting before the region, half a pixel in",
         {rgb565_l1, PHYS_REGION - 640 * 20 - 1, 2, 640, 319, 239}, {}, 0x00EF013F},
        {"8-bit pixels three bytes apart starting before the region",
         {palette_l1, PHYS_REGION - 961 * 20 - 4, 3, 961, 319, 239}, {}, 0x00EF013F},
        {"wholly outside the region", {palette_l1, 0x03100000 + REGION_SIZE, 1, 320, 319, 239}, {}, 0x00EF013F},
        {"16-bit pixels", {rgb565_l1, top_page, 2, 640, 319, 239}, {}, 0x00EF013F},
        {"16-bit pixels, the last one half inside", {rgb565_l1, (uint32_t)(region_end - 640 * 10 - 1), 2, 640, 319, 239},
         {}, 0x00EF013F},
        {"extents smaller than the screen", {palette_l1, top_page, 1, 320, 99, 49}, {}, 0x00EF013F},
        {"a screen smaller than the extents", {palette_l1, top_page, 1, 320, 319, 239}, {}, 0x006400C7},
        {"8-bit pixels two bytes apart", {palette_l1, top_page, 2, 640, 319, 239}, {}, 0x00EF013F},
        {"a pixel and row stride of 0", {palette_l1, top_page + 5, 0, 0, 319, 239}, {}, 0x00EF013F},
        {"strides of 0 just before the region", {palette_l1, PHYS_REGION - 1, 0, 0, 319, 239}, {}, 0x00EF013F},
        {"strides of 0 at the region's first byte", {palette_l1, PHYS_REGION, 0, 0, 319, 239}, {}, 0x00EF013F},
        {"odd strides", {palette_l1, top_page, 3, 1001, 319, 239}, {}, 0x00EF013F},
        {"layer 0 under layer 1, which runs out",
         {palette_l1, end_page, 1, 320, 319, 239}, {palette_l0_on, top_page, 1, 320, 319, 239}, 0x00EF013F},
        {"layer 0 under a small layer 1",
         {rgb565_l1, top_page, 2, 640, 159, 119}, {palette_l0_on, end_page - 320 * 40, 1, 320, 319, 239}, 0x00EF013F},
    };
    for (const Case &c : cases) {
        if (c.layer0.control != 0)
            set(0, c.layer0);
        else
            set(0, {MLC_FORMAT_PALETTE_L0, top_page, 1, 320, 319, 239});
        set(1, c.layer1);
        reg_write32(w, MLC_SCREEN_SIZE, c.screen_size);
        reg_set_bits32(w, MLC_TOP_CONTROL, MLC_TOP_COMMIT);

        sim::Frame shown = sim::compose();
        sim::Frame expected = reference(region);
        // Must stop the test on a mismatch, since the loop below indexes both frames by the size
        // of one.
        ASSERT_EQ(shown.rgb.size(), expected.rgb.size()) << c.what;
        size_t differ = 0, first = 0, lit = 0;
        for (size_t i = 0; i < shown.rgb.size(); i++) {
            if (expected.rgb[i] != 0)
                lit++;
            // Counts each differing pixel but keeps only the first one's index for the message.
            if (shown.rgb[i] != expected.rgb[i] && differ++ == 0)
                first = i;
        }
        EXPECT_EQ(differ, 0u) << c.what << ": first at (" << first % 320 << ", " << first / 320 << ")";
        // Only the layers wholly outside the region show nothing.
        bool outside = c.layer1.address == 0x03100000 + REGION_SIZE || c.layer1.address == PHYS_REGION - 1;
        // Guards against two black frames agreeing: a case meant to show something must light at
        // least one pixel.
        EXPECT_EQ(lit == 0, outside) << c.what;
    }
}

}  // namespace
