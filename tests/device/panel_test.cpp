// The simulated panel itself: latching on the commit bits, the palette
// port, the frame flag and the compositor, driven through the registers.
#include <string.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/support/mapped_window.h"

namespace {

// Tests the simulated display controller by writing its registers directly, without the device
// code. Written values wait until a commit bit is set: each layer has its own, the screen settings
// use the one in the top control, and palette words go with layer 1's. The remaining tests cover
// the frame flag, driven by a clock set by hand, the observer called at layer 1's commits, and the
// conversion and composition of pixels.
class Panel : public MappedWindow {};

TEST_F(Panel, LayerSettingsAreTakenOnlyAtTheCommitBit)
{
    reg_write32(w, MLC_L1_ADDRESS, 0x02A70800);
    reg_write32(w, MLC_L1_VSTRIDE, 320);
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), 0x03125800u);   // the power-on setting
    // Even the control word itself is held back when it is written without the commit bit.
    reg_write32(w, MLC_L1_CONTROL, MLC_FORMAT_PALETTE_L1);  // no commit bit
    EXPECT_EQ(sim::latched(MLC_L1_CONTROL), MLC_FORMAT_RGB565_L1);
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), 0x02A70800u);
    EXPECT_EQ(sim::latched(MLC_L1_VSTRIDE), 320u);
    EXPECT_EQ(sim::latched(MLC_L1_CONTROL), MLC_FORMAT_PALETTE_L1 | MLC_LAYER_COMMIT);
    // The commit bit reads back as written, and layer 0 was not taken.
    EXPECT_EQ(reg_read32(w, MLC_L1_CONTROL), MLC_FORMAT_PALETTE_L1 | MLC_LAYER_COMMIT);
    reg_write32(w, MLC_L0_ADDRESS, 0x02A00000);
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L0_ADDRESS), 0x03100000u);
    reg_set_bits32(w, MLC_L0_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L0_ADDRESS), 0x02A00000u);
}

TEST_F(Panel, ScreenSettingsAreTakenAtBitThreeOfTheTopControl)
{
    reg_write32(w, MLC_SCREEN_SIZE, 0x013F00EF);
    reg_write32(w, MLC_SCREEN_SETTING, 5);
    // A layer's commit must leave the new screen size waiting; the top control's bit is what takes
    // it.
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_SCREEN_SIZE), 0x00EF013Fu);
    reg_set_bits32(w, MLC_TOP_CONTROL, MLC_TOP_COMMIT);
    EXPECT_EQ(sim::latched(MLC_SCREEN_SIZE), 0x013F00EFu);
    EXPECT_EQ(sim::latched(MLC_SCREEN_SETTING), 5u);
}

TEST_F(Panel, PalettePortValuesAreTakenAtLayerOnesCommit)
{
    reg_write32(w, MLC_L1_PALETTE, 0xC8001234);
    // A second word through the same port doesn't displace the first; both are held and taken
    // together.
    reg_write32(w, MLC_L1_PALETTE, 0x0000FFFF);
    EXPECT_EQ(sim::taken_palette()[200], 0);
    reg_set_bits32(w, MLC_L0_CONTROL, MLC_LAYER_COMMIT);   // layer 0's commit does not take it
    EXPECT_EQ(sim::taken_palette()[200], 0);
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::taken_palette()[200], 0x1234);
    EXPECT_EQ(sim::taken_palette()[0], 0xFFFF);
    EXPECT_EQ(sim::taken_palette()[1], 0);
}

TEST_F(Panel, FrameObserverHearsLayerOneCommitsAndWhetherTheyFlipped)
{
    std::vector<bool> heard;
    sim::set_frame_observer([&](bool flip) {
        heard.push_back(flip);
        sim::compose();                    // the model lock is released by then
    });
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    // Changes the address, so the next layer 1 commit counts as a flip. Layer 0's commit in
    // between is not reported, and the last commit finds the address unchanged, hence false, true,
    // false.
    reg_write32(w, MLC_L1_ADDRESS, 0x02A4B000);
    reg_set_bits32(w, MLC_L0_CONTROL, MLC_LAYER_COMMIT);
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
    // Reset forgets the observer and the latched state.
    sim::reset();
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), 0x03125800u);
    // Mapped again after the reset, before the registers are used.
    w = sim::map_window();
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(Panel, FrameFlagRisesAtSixtyHertzAndClearsWhenWrittenAsOne)
{
    sim::set_clock_auto_step(0);
    auto flag = [&] { return (reg_read16(w, DPC_STATUS) & DPC_STATUS_FRAME) != 0; };
    EXPECT_FALSE(flag());
    // A frame lasts 1000000 / 60 = 16666.67 microseconds, so the first whole microsecond of frame
    // 1 is 16667, and that of frame 2, from 33333.33, is 33334.
    sim::set_clock(16666);
    EXPECT_FALSE(flag());
    sim::set_clock(16667);                 // frame 1 begins
    EXPECT_TRUE(flag());
    EXPECT_TRUE(flag());                   // stays up until cleared
    reg_write16(w, DPC_STATUS, 0);         // writing 0 leaves it
    EXPECT_TRUE(flag());
    reg_write16(w, DPC_STATUS, DPC_STATUS_FRAME);
    EXPECT_FALSE(flag());
    // Clearing lasts until the next frame begins, so the flag is still down one microsecond before
    // it.
    sim::set_clock(33333);
    EXPECT_FALSE(flag());
    sim::set_clock(33334);                 // frame 2
    EXPECT_TRUE(flag());
}

TEST_F(Panel, Rgb565IsWidenedByRepeatingTheTopBits)
{
    EXPECT_EQ(sim::rgb888_from_565(0x0000), 0x000000u);
    EXPECT_EQ(sim::rgb888_from_565(0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(sim::rgb888_from_565(0xF800), 0xFF0000u);
    EXPECT_EQ(sim::rgb888_from_565(0x07E0), 0x00FF00u);
    EXPECT_EQ(sim::rgb888_from_565(0x001F), 0x0000FFu);
    // Red 1 widens to 8, green 4 to 16 and blue 3 to 24, the repeated top bits being 0 here. In
    // the next case red 16 becomes 128 + 4 = 0x84 and green 32 becomes 128 + 2 = 0x82.
    EXPECT_EQ(sim::rgb888_from_565(0x0883), 0x081018u);
    EXPECT_EQ(sim::rgb888_from_565(0x8410), 0x848284u);
}

TEST_F(Panel, LayerOffOrRegionUnmappedShowsBlack)
{
    // With nothing to show, the compositor still returns a full frame of 320 by 240 black pixels
    // rather than an empty one.
    sim::Frame frame = sim::compose();
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    ASSERT_EQ(frame.rgb.size(), 320u * 240u);
    for (uint32_t pixel : frame.rgb)
        ASSERT_EQ(pixel, 0u);
}

}  // namespace
