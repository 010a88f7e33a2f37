// Layer pages and flipping, the screen geometry and the frame wait.
#include <string.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

// Runs the real start-up before each test and then empties the log, so the accesses a test finds
// there are its own.
class Layers : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        stdout_of([] { ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0); });
        base = sim::region();
        sim::clear_log();
    }
    // Start-up hands out pointers while the registers hold physical addresses; this maps one to
    // the other by the distance from PHYS_REGION, so both can be checked against the same page
    // constant.
    uint8_t *page(uint32_t physical) { return base + (physical - PHYS_REGION); }
    uint8_t *base = nullptr;
};

// Shown and drawn page are the same one here, which no single flip produces: until the first flip,
// drawing lands on the visible page.
TEST_F(Layers, StartUpShowsAndDrawsOnTheFirstPage)
{
    ASSERT_EQ(wiz_region_base, base);
    EXPECT_EQ(wiz_layers[1].first_page, page(WIZ_L1_FIRST_PAGE));
    EXPECT_EQ(wiz_layers[1].second_page, page(WIZ_L1_SECOND_PAGE));
    EXPECT_EQ(wiz_layers[0].first_page, page(WIZ_L0_FIRST_PAGE));
    EXPECT_EQ(wiz_layers[0].second_page, page(WIZ_L0_SECOND_PAGE));
    for (const wiz_layer &layer : wiz_layers) {
        EXPECT_EQ(layer.page_state, 0u);
        EXPECT_EQ(layer.draw_page, layer.first_page);
        EXPECT_EQ(layer.row_length, 320u);
    }
    EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), WIZ_L1_FIRST_PAGE);
    EXPECT_EQ(sim::peek(MLC_L0_ADDRESS), WIZ_L0_FIRST_PAGE);
    EXPECT_EQ(wiz_draw_page(), page(WIZ_L1_FIRST_PAGE));
}

// The state is 1 while the second page is shown. The first flip leaves the draw page where
// start-up put it; from then on the two pages trade places.
TEST_F(Layers, FlipShowsTheHiddenPageAndHandsTheShownOneOver)
{
    struct Step {
        uint32_t shown;
        uint32_t drawn;
        uint32_t state;
    } steps[] = {
        {WIZ_L1_SECOND_PAGE, WIZ_L1_FIRST_PAGE, 1},
        {WIZ_L1_FIRST_PAGE, WIZ_L1_SECOND_PAGE, 0},
        {WIZ_L1_SECOND_PAGE, WIZ_L1_FIRST_PAGE, 1},
    };
    // The steps run on from each other without a reset, so the third proves that the state returns
    // to 1 after passing through 0.
    for (const Step &step : steps) {
        sim::clear_log();
        wiz_flip();
        EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), step.shown);
        EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), step.shown);
        EXPECT_EQ(wiz_draw_page(), page(step.drawn));
        EXPECT_EQ(wiz_layers[1].page_state, step.state);
        // Two writes and a read: the address, then the commit.
        auto log = sim::access_log();
        ASSERT_EQ(log.size(), 3u) << describe(log);
        EXPECT_TRUE(log[0].write && log[0].offset == MLC_L1_ADDRESS && log[0].value == step.shown);
        EXPECT_TRUE(!log[1].write && log[1].offset == MLC_L1_CONTROL);
        // The commit is a read-modify-write: the value just read comes back with 0x10 added, so
        // the other control bits survive.
        EXPECT_TRUE(log[2].write && log[2].offset == MLC_L1_CONTROL && log[2].value == (log[1].value | 0x10));
    }
}

TEST_F(Layers, FlipNeitherCopiesNorClears)
{
    memset(page(WIZ_L1_SECOND_PAGE), 7, WIZ_PAGE_BYTES);
    memset(page(WIZ_L1_FIRST_PAGE), 9, WIZ_PAGE_BYTES);
    wiz_flip();
    wiz_flip();
    // A stride of 997 is three rows of 320 and 37 more, so the samples move across the columns
    // instead of checking one column repeatedly.
    for (uint32_t i = 0; i < WIZ_PAGE_BYTES; i += 997) {
        ASSERT_EQ(page(WIZ_L1_FIRST_PAGE)[i], 9);
        ASSERT_EQ(page(WIZ_L1_SECOND_PAGE)[i], 7);
    }
}

TEST_F(Layers, RewindAfterAnyNumberOfFlipsShowsTheFirstPage)
{
    // Zero to three flips cover both states, including a rewind with the first page already shown.
    // Unlike a second flip, a rewind also makes the first page the draw page.
    for (int flips = 0; flips < 4; flips++) {
        for (int i = 0; i < flips; i++)
            wiz_flip();
        wiz_rewind();
        EXPECT_EQ(wiz_layers[1].page_state, 0u) << flips;
        EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), WIZ_L1_FIRST_PAGE) << flips;
        EXPECT_EQ(wiz_draw_page(), page(WIZ_L1_FIRST_PAGE)) << flips;
    }
}

TEST_F(Layers, EachLayerTouchesOnlyItsOwnRegistersAndState)
{
    struct Case {
        uint32_t layer;
        int rewind;
        uint32_t address;
        uint32_t control;
        uint32_t other;
    } cases[] = {
        {0, 0, MLC_L0_ADDRESS, MLC_L0_CONTROL, 1},
        {0, 1, MLC_L0_ADDRESS, MLC_L0_CONTROL, 1},
        {1, 0, MLC_L1_ADDRESS, MLC_L1_CONTROL, 0},
        {1, 1, MLC_L1_ADDRESS, MLC_L1_CONTROL, 0},
        {7, 0, MLC_L1_ADDRESS, MLC_L1_CONTROL, 0},   // any non-zero number is layer 1
    };
    for (const Case &c : cases) {
        // A copy taken before the call, compared byte by byte afterwards, catches a change to any
        // field of the layer that should stay untouched.
        wiz_layer other = wiz_layers[c.other];
        sim::clear_log();
        wiz_layer_flip(c.layer, c.rewind);
        for (const sim::Access &access : sim::access_log())
            EXPECT_TRUE(access.offset == c.address || access.offset == c.control) << describe(access);
        EXPECT_EQ(memcmp(&other, &wiz_layers[c.other], sizeof other), 0) << c.layer;
        // The commit bit ends every flip and rewind.
        EXPECT_TRUE(sim::peek(c.control) & MLC_LAYER_COMMIT);
        // The control register has to come last, since an address written after the commit would
        // not be part of it.
        EXPECT_EQ(sim::access_log().back().offset, c.control);
    }
}

TEST_F(Layers, LayerZeroFlipsBetweenItsOwnPages)
{
    wiz_layer_flip(0, 0);
    EXPECT_EQ(sim::peek(MLC_L0_ADDRESS), WIZ_L0_SECOND_PAGE);
    EXPECT_EQ(wiz_layers[0].draw_page, page(WIZ_L0_FIRST_PAGE));
    wiz_layer_flip(0, 0);
    EXPECT_EQ(sim::peek(MLC_L0_ADDRESS), WIZ_L0_FIRST_PAGE);
    EXPECT_EQ(wiz_layers[0].draw_page, page(WIZ_L0_SECOND_PAGE));
}

// The geometry works on a bare register window, without start-up.
class Geometry : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_registers = sim::map_window();
        // The timing registers are 16 bits wide and two bytes apart. Zeroing them means that the
        // values found later were written by the call under test.
        for (uint32_t offset = DPC_HTOTAL; offset <= DPC_VAEND; offset += 2)
            sim::preset(offset, 0);
        sim::preset(DPC_CLKDIV0, 0);
        sim::preset(MLC_SCREEN_SIZE, 0);
    }
};

// The size word holds height - 1 in the upper half and width - 1 in the lower: 320 by 240 gives
// 239 = 0xEF and 319 = 0x13F, so 0x00EF013F.
TEST_F(Geometry, SendsTheOrientationWritesTheSizeAndTunesTheLcd)
{
    struct Case {
        int width, height;
        int32_t orientation;
        uint32_t size;
    } cases[] = {{320, 240, 5, 0x00EF013F}, {240, 320, 6, 0x013F00EF}};
    for (const Case &c : cases) {
        // Each orientation starts from a fresh device and zeroed registers; otherwise the second
        // case would find the first one's values and requests.
        SetUp();
        // Starts at a value that neither success (0) nor refusal (-1) gives, so the check depends
        // on the call.
        int result = 1;
        stdout_of([&] { result = wiz_screen_geometry(c.width, c.height); });
        EXPECT_EQ(result, 0);
        ASSERT_EQ(sim::requests().size(), 1u);
        EXPECT_EQ(sim::requests()[0].device, "/dev/fb0");
        EXPECT_EQ(sim::requests()[0].request, 0x4008445Au);
        EXPECT_EQ(sim::requests()[0].words, (std::vector<int32_t>{c.orientation, 0}));
        EXPECT_TRUE(sim::open_devices().empty());
        EXPECT_EQ(sim::peek(MLC_SCREEN_SIZE), c.size);
        EXPECT_EQ(sim::latched(MLC_SCREEN_SIZE), c.size);   // the top commit took it
        // The same eight timings hold for both orientations, in register order from DPC_HTOTAL.
        const uint16_t timings[] = {397, 1, 37, 277, 341, 0, 17, 337};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(sim::peek(DPC_HTOTAL + 2 * i), timings[i]) << i;
        // The field stores the divider less one, so dividing by 9 reads back as 8.
        EXPECT_EQ(field_get(DPC_CLKDIV0_DIVIDER, sim::peek(DPC_CLKDIV0)), 9u - 1);
        // Size, then the top commit, before the tuning.
        auto mlc = accesses_between(0x4000, 0x40FF);
        ASSERT_EQ(mlc.size(), 3u) << describe(mlc);
        EXPECT_TRUE(mlc[0].write && mlc[0].offset == MLC_SCREEN_SIZE);
        EXPECT_TRUE(mlc[2].write && mlc[2].offset == MLC_TOP_CONTROL && (mlc[2].value & MLC_TOP_COMMIT));
        const auto &log = sim::access_log();
        // The log's size stands for "no timing write yet", so first_timing keeps the first match
        // while top_commit keeps the last. The comparison therefore puts every top commit before
        // any timing write.
        size_t top_commit = 0, first_timing = log.size();
        for (size_t i = 0; i < log.size(); i++) {
            if (log[i].write && log[i].offset == MLC_TOP_CONTROL)
                top_commit = i;
            if (log[i].write && log[i].offset >= DPC_HTOTAL && log[i].offset <= DPC_VAEND && first_timing == log.size())
                first_timing = i;
        }
        EXPECT_LT(top_commit, first_timing) << describe(log);
    }
}

// Only the orientation request depends on the device; the size and timings are plain register
// writes and must still arrive.
TEST_F(Geometry, WithoutTheFramebufferDeviceTheRestIsWrittenAllTheSame)
{
    sim::set_device_present("/dev/fb0", false);
    stdout_of([] { wiz_screen_geometry(320, 240); });
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_EQ(sim::peek(MLC_SCREEN_SIZE), 0x00EF013Fu);
    EXPECT_EQ(sim::peek(DPC_HTOTAL), 397u);
}

// The width alone is valid here, so the pair has to be checked, and before the first register
// access or device request.
TEST_F(Geometry, AnyOtherSizeIsRefusedAndTouchesNothing)
{
    int result = 0;
    std::string out = stdout_of([&] { result = wiz_screen_geometry(320, 200); });
    EXPECT_EQ(out, "Tried to set invalid screen size\n");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(sim::access_log().empty());
    EXPECT_TRUE(sim::requests().empty());
}

TEST_F(Geometry, FrameWaitReturnsOnlyAfterSeeingTheFlagAndClearsIt)
{
    // With the automatic step off, time moves only when the observer below moves it, so the wait
    // cannot end by itself.
    sim::set_clock_auto_step(0);
    sim::set_clock(1000);
    int polls = 0;
    // The panel reaches its next frame only after the system has polled a while.
    sim::set_access_observer([&](const sim::Access &access) {
        // The fifth status read advances the clock by 1000000 / 60 = 16666 ticks, once only,
        // because the count passes 5 for good.
        if (!access.write && access.offset == DPC_STATUS && ++polls == 5)
            sim::step_clock(1000000 / 60);
    });
    wiz_wait_frame();
    // The observer refers to the local poll count, so it must be gone before the test returns.
    sim::set_access_observer(nullptr);
    auto status = accesses_between(DPC_STATUS, DPC_STATUS);
    // At least four reads without the flag, then the read that sees it, then the read and write
    // that clear it, make seven.
    ASSERT_GE(status.size(), 7u) << describe(status);
    for (size_t i = 0; i + 3 < status.size(); i++)
        EXPECT_FALSE(status[i].write || (status[i].value & DPC_STATUS_FRAME)) << describe(status[i]);
    const sim::Access &seen = status[status.size() - 3];
    EXPECT_TRUE(!seen.write && (seen.value & DPC_STATUS_FRAME));
    const sim::Access &clear = status.back();
    // The flag is cleared by writing it as 1: the written value has the bit set, and the register
    // then reads it as 0.
    EXPECT_TRUE(clear.write && clear.width == 16 && (clear.value & DPC_STATUS_FRAME));
    EXPECT_EQ(sim::peek(DPC_STATUS) & DPC_STATUS_FRAME, 0u);
}

}  // namespace
