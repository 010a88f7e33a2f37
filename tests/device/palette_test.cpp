// The palette table, its upload through the palette port, the default
// palette and the pictures' colours and row order.
#include <string.h>

#include <array>
#include <vector>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

// Checks how picture colours and rows reach the palette table, the palette port and the draw page.
// The fixture maps the registers without a full start-up and points layer 1's draw page at its own
// buffer filled with 0xAA, so a test can see exactly which bytes were written. Colours are
// followed from the table through the port to what the controller takes at layer 1's commit, with
// the pending mark deciding which entries are uploaded.
class Palette : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_registers = sim::map_window();
        memset(wiz_palette, 0, sizeof wiz_palette);
        page.assign(WIZ_PAGE_BYTES, 0xAA);
        wiz_layers[1].draw_page = page.data();
    }
    std::vector<uint8_t> page;
};

// A picture with the given palette entries (blue, green, red) and a pixel
// byte that tells its row and column apart.
std::vector<unsigned char> picture_with(const std::vector<std::array<int, 4>> &entries)
{
    // The layout used here is 54 bytes of header, 256 palette entries of 4 bytes each, and pixels
    // from 54 + 1024 = 1078. Rows of 320 bytes follow in stored order. Each row starts 7 higher
    // than the one before, modulo 256, so no two of the 240 rows are alike.
    std::vector<unsigned char> picture(WIZ_PICTURE_BYTES, 0);
    for (const auto &e : entries)
        for (int i = 0; i < 3; i++)
            picture[54 + 4 * e[0] + i] = (unsigned char)e[1 + i];
    for (int stored = 0; stored < 240; stored++)
        for (int x = 0; x < 320; x++)
            picture[1078 + stored * 320 + x] = (unsigned char)(stored * 7 + x);
    return picture;
}

TEST_F(Palette, PictureColoursBecomeRgb565)
{
    // The top 5, 6 and 5 bits of red, green and blue are kept. Blue 28, green 16 and red 8 become
    // 3, 4 and 1, which pack to 0x0800 + 0x0080 + 0x0003 = 0x0883.
    struct Case {
        int blue, green, red;
        uint16_t colour;
    } cases[] = {
        {255, 255, 255, 0xFFFF}, {28, 16, 8, 0x0883}, {8, 8, 0, 0x0041},
        {0, 0, 255, 0xF800},     {0, 255, 0, 0x07E0}, {255, 0, 0, 0x001F},
        {7, 3, 7, 0x0000},       // bits below the kept ones are dropped
    };
    std::vector<std::array<int, 4>> entries;
    for (int k = 0; k < (int)(sizeof cases / sizeof cases[0]); k++)
        entries.push_back({10 + k, cases[k].blue, cases[k].green, cases[k].red});
    auto picture = picture_with(entries);
    picture[54 + 4 * 10 + 3] = 0x99;      // the fourth byte is ignored
    show_picture(picture.data());
    for (int k = 0; k < (int)(sizeof cases / sizeof cases[0]); k++)
        EXPECT_EQ(wiz_palette[10 + k].colour, cases[k].colour) << k;
}

TEST_F(Palette, ShowPictureUploadsAllEntriesInOrderThenCommits)
{
    auto picture = picture_with({{0, 255, 255, 255}, {200, 28, 16, 8}, {255, 0, 0, 0}});
    show_picture(picture.data());
    auto port = writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE);
    ASSERT_EQ(port.size(), 256u);
    for (uint32_t k = 0; k < 256; k++) {
        EXPECT_EQ(port[k].value, (k << 24) | wiz_palette[k].colour) << k;
        EXPECT_EQ(wiz_palette[k].pending, 0) << k;
    }
    EXPECT_EQ(port[0].value, 0x0000FFFFu);
    // 0xC8 is 200, the entry's index, in the top byte.
    EXPECT_EQ(port[200].value, 0xC8000883u);
    EXPECT_TRUE(sim::peek(MLC_L1_CONTROL) & MLC_LAYER_COMMIT);
    // The controller took the table at the commit.
    for (int k = 0; k < 256; k++)
        EXPECT_EQ(sim::taken_palette()[k], wiz_palette[k].colour) << k;
}

TEST_F(Palette, RowsGoOnTheDrawPageTopRowFirst)
{
    auto picture = picture_with({});
    show_picture(picture.data());
    // Screen row 0 is the last row stored, row 239 the first.
    EXPECT_EQ(memcmp(page.data(), &picture[1078 + 239 * 320], 320), 0);
    EXPECT_EQ(memcmp(page.data() + 239 * 320, &picture[1078], 320), 0);
    for (int y = 0; y < 240; y++)
        ASSERT_EQ(memcmp(page.data() + y * 320, &picture[1078 + (239 - y) * 320], 320), 0) << y;
    // Past the shown part of the page nothing is touched.
    for (int i = WIZ_SHOWN_BYTES; i < WIZ_PAGE_BYTES; i++)
        ASSERT_EQ(page[i], 0xAA) << i;
}

TEST_F(Palette, CommitWritesOnlyPendingEntries)
{
    // Set in the opposite order to the one expected at the port, which shows that the upload
    // follows the index. Entry 17 has a new colour but no pending mark, so it must stay behind.
    wiz_palette[200] = {0x1234, 1};
    wiz_palette[0] = {0x1234, 1};
    wiz_palette[17] = {0x4321, 0};
    wiz_palette_commit();
    auto port = writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE);
    ASSERT_EQ(port.size(), 2u);
    EXPECT_EQ(port[0].value, 0x00001234u);
    EXPECT_EQ(port[1].value, 0xC8001234u);
    EXPECT_EQ(wiz_palette[0].pending, 0);
    EXPECT_EQ(wiz_palette[200].pending, 0);
    EXPECT_EQ(sim::taken_palette()[200], 0x1234);
    EXPECT_EQ(sim::taken_palette()[17], 0x0000);   // never uploaded
}

TEST_F(Palette, CommitWithNothingPendingStillCommitsLayerOne)
{
    // The commit bit is taken out first, so that the value written afterwards shows the commit
    // setting it.
    uint32_t control = sim::peek(MLC_L1_CONTROL) & ~MLC_LAYER_COMMIT;
    sim::preset(MLC_L1_CONTROL, control);
    wiz_palette_commit();
    EXPECT_TRUE(writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE).empty());
    auto log = sim::access_log();
    // Presetting and peeking are not logged, so the two entries are the commit's own read and
    // write.
    ASSERT_EQ(log.size(), 2u) << describe(log);
    EXPECT_TRUE(!log[0].write && log[0].offset == MLC_L1_CONTROL);
    EXPECT_TRUE(log[1].write && log[1].offset == MLC_L1_CONTROL && log[1].value == (control | MLC_LAYER_COMMIT));
}

TEST_F(Palette, ResetIsBlackWithWhiteAtTheTop)
{
    // The entries begin without a pending mark, so 256 port writes prove that the reset marks them
    // all itself.
    for (auto &entry : wiz_palette)
        entry = {0x5555, 0};
    wiz_palette_reset();
    auto port = writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE);
    ASSERT_EQ(port.size(), 256u);
    for (uint32_t k = 0; k < 256; k++) {
        uint16_t colour = k == 255 ? 0xFFFF : 0x0000;
        EXPECT_EQ(wiz_palette[k].colour, colour) << k;
        EXPECT_EQ(wiz_palette[k].pending, 0) << k;
        EXPECT_EQ(port[k].value, (k << 24) | colour) << k;
        EXPECT_EQ(sim::taken_palette()[k], colour) << k;
    }
    EXPECT_EQ(sim::access_log().back().offset, MLC_L1_CONTROL);
}

}  // namespace
