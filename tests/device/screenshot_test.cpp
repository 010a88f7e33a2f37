// What the panel shows, through the compositor: the built-in pictures with
// their own colours after show_picture and a flip, the pages of a launch,
// the 16-bit format, and a launcher-like run start to end with no guest error.
#include <string.h>

#include <algorithm>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

// The picture's own colour at screen (x, y): its palette entry as the
// display keeps it (RGB565), widened by repeating the top bits.
uint32_t picture_pixel(const unsigned char *picture, int x, int y)
{
    unsigned index = picture[1078 + (239 - y) * 320 + x];
    const unsigned char *bgr = picture + 54 + 4 * index;
    unsigned r5 = bgr[2] >> 3, g6 = bgr[1] >> 2, b5 = bgr[0] >> 3;
    unsigned r = r5 << 3 | r5 >> 2, g = g6 << 2 | g6 >> 4, b = b5 << 3 | b5 >> 2;
    return r << 16 | g << 8 | b;
}

class Screen : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        stdout_of([] { ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0); });
    }
};

TEST_F(Screen, FirstFlipShowsTheClearedSecondPage)
{
    std::vector<bool> flips;
    sim::set_frame_observer([&](bool flip) { flips.push_back(flip); });
    wiz_flip();
    EXPECT_EQ(flips, std::vector<bool>{true});
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), WIZ_L1_SECOND_PAGE);
    EXPECT_EQ(wiz_draw_page(), wiz_layers[1].first_page);
    sim::Frame frame = sim::compose();
    for (uint32_t pixel : frame.rgb)
        ASSERT_EQ(pixel, 0u);
}

TEST_F(Screen, EachPictureShowsWithItsOwnColoursAfterTheFlip)
{
    struct Case {
        const char *name;
        const unsigned char *picture;
    } cases[] = {
        {"banner", wiz_banner_picture},
        {"title", wiz_title_picture},
        {"background", wiz_background_picture},
    };
    wiz_flip();
    for (const Case &c : cases) {
        show_picture(c.picture);
        wiz_flip();
        sim::Frame frame = sim::compose();
        ASSERT_EQ(frame.rgb.size(), 320u * 240u);
        int wrong = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                if (frame.rgb[y * 320 + x] != picture_pixel(c.picture, x, y) && wrong++ < 5)
                    ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): " << std::hex
                                  << frame.rgb[y * 320 + x] << " instead of " << picture_pixel(c.picture, x, y);
        EXPECT_EQ(wrong, 0) << c.name;
        // A picture that is one colour all over would prove little.
        uint32_t first = frame.rgb[0];
        EXPECT_NE(std::count(frame.rgb.begin(), frame.rgb.end(), first), (long)frame.rgb.size()) << c.name;
    }
}

TEST_F(Screen, NewColoursReachThePageAlreadyShownBeforeTheFlip)
{
    wiz_flip();
    memset(wiz_layers[1].second_page, 0, WIZ_PAGE_BYTES);   // shown: all index 0
    show_picture(wiz_banner_picture);                        // entry 0 is white there
    sim::Frame frame = sim::compose();
    EXPECT_EQ(frame.rgb[0], 0xFFFFFFu);
    EXPECT_EQ(frame.rgb[320 * 240 - 1], 0xFFFFFFu);
}

TEST_F(Screen, SixteenBitLayersShowTheirPixelsDirectly)
{
    stdout_of([] { wiz_display_mode(16); });
    uint8_t *page = wiz_draw_page();                         // shown right after the rewind
    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0883};
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            uint16_t c = colours[(x / 64 + y) % 5];
            page[(y * 320 + x) * 2] = (uint8_t)c;
            page[(y * 320 + x) * 2 + 1] = (uint8_t)(c >> 8);
        }
    sim::Frame frame = sim::compose();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(frame.rgb[y * 320 + x], sim::rgb888_from_565(colours[(x / 64 + y) % 5])) << x << "," << y;
}

TEST_F(Screen, ALayerTurnedOffShowsBlack)
{
    wiz_flip();
    show_picture(wiz_title_picture);
    wiz_flip();
    ASSERT_NE(sim::compose().rgb[0], 0u);                    // the picture is on the panel
    sim::preset(MLC_L1_CONTROL, MLC_FORMAT_PALETTE_L1 & ~MLC_LAYER_ENABLE);
    wiz_palette_commit();                                    // commits layer 1
    for (uint32_t pixel : sim::compose().rgb)
        ASSERT_EQ(pixel, 0u);
}

// The launcher's road from start-up to the exec, as far as the device layer
// is concerned; the model's strict checks (no guest error) close it.
TEST_F(Screen, LauncherLikeRunMakesNoGuestError)
{
    int frames = 0;
    sim::set_frame_observer([&](bool flip) { frames += flip; });
    wiz_flip();
    for (const unsigned char *picture : {wiz_banner_picture, wiz_title_picture}) {
        show_picture(picture);
        wiz_flip();
        wiz_delay_ticks(2000000);
    }
    for (int redraw = 0; redraw < 3; redraw++) {
        show_picture(wiz_background_picture);
        wiz_flip();
    }
    std::string said = stdout_of(wiz_deinit);
    EXPECT_EQ(said, "wiz_deinit()... OK\n");
    // Six flips; at shut-down two flips, a rewind, and the saved page address.
    EXPECT_EQ(frames, 6 + 3 + 1);
    EXPECT_TRUE(sim::open_devices().empty());
    EXPECT_FALSE(sim::window_mapped());
}

}  // namespace
