// The compiled-in pictures: the exact file layout the picture display relies
// on, the two palette entries text is drawn with, and a panel dark enough for
// white text.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "device/wiz.h"

namespace {

struct Rgb {
    int r, g, b;
};

struct Picture {
    const char *name;
    const unsigned char *bytes;
    Rgb entry0;
    Rgb entry255;
};

const Picture pictures[] = {
    {"banner", wiz_banner_picture, {255, 255, 255}, {0, 0, 0}},
    {"title", wiz_title_picture, {8, 16, 28}, {255, 255, 255}},
    {"background", wiz_background_picture, {0, 8, 8}, {255, 255, 255}},
};

Rgb palette_entry(const unsigned char *picture, int k)
{
    const unsigned char *e = picture + 54 + 4 * k;
    return {e[2], e[1], e[0]};
}

// Screen pixel (x, y): rows are stored bottom row first.
int pixel(const unsigned char *picture, int x, int y)
{
    return picture[1078 + (239 - y) * 320 + x];
}

TEST(Pictures, HeadersAreExact)
{
    const unsigned char header[54] = {
        'B', 'M',                // signature
        0x36, 0x30, 0x01, 0x00,  // file size 77,878
        0, 0, 0, 0,              // reserved
        0x36, 0x04, 0x00, 0x00,  // pixel data at 1078
        40, 0, 0, 0,             // info header size
        0x40, 0x01, 0x00, 0x00,  // width 320
        0xF0, 0x00, 0x00, 0x00,  // height 240, bottom-up
        1, 0,                    // planes
        8, 0,                    // bits per pixel
        0, 0, 0, 0,              // no compression
        0x00, 0x2C, 0x01, 0x00,  // image size 76,800
        0, 0, 0, 0, 0, 0, 0, 0,  // resolution
        0x00, 0x01, 0x00, 0x00,  // colours used 256
        0x00, 0x01, 0x00, 0x00,  // important colours 256
    };
    static_assert(WIZ_PICTURE_BYTES == 77878);
    for (const Picture &p : pictures)
        for (int i = 0; i < 54; i++)
            EXPECT_EQ(p.bytes[i], header[i]) << p.name << " byte " << i;
}

TEST(Pictures, TextColoursAreFixedPerPicture)
{
    for (const Picture &p : pictures) {
        Rgb e0 = palette_entry(p.bytes, 0), e255 = palette_entry(p.bytes, 255);
        EXPECT_EQ(e0.r, p.entry0.r) << p.name;
        EXPECT_EQ(e0.g, p.entry0.g) << p.name;
        EXPECT_EQ(e0.b, p.entry0.b) << p.name;
        EXPECT_EQ(e255.r, p.entry255.r) << p.name;
        EXPECT_EQ(e255.g, p.entry255.g) << p.name;
        EXPECT_EQ(e255.b, p.entry255.b) << p.name;
        for (int k = 0; k < 256; k++)
            EXPECT_EQ(p.bytes[54 + 4 * k + 3], 0) << p.name << " palette entry " << k;
    }
}

// Each picture is placed so that its rows start on words: the row copies
// then take the C library's word-aligned path. A picture is a plain array
// of the file's size.
TEST(Pictures, RowsStartOnWords)
{
    static_assert(sizeof wiz_banner_picture == WIZ_PICTURE_BYTES);
    for (const Picture &p : pictures)
        for (int y = 0; y < WIZ_SCREEN_HEIGHT; y++)
            ASSERT_EQ((uintptr_t)(p.bytes + 1078 + y * WIZ_SCREEN_WIDTH) % 4, 0u) << p.name << " row " << y;
}

// Guards against a blank or flat file being committed by mistake.
TEST(Pictures, AreDrawnWithManyColours)
{
    for (const Picture &p : pictures) {
        std::set<int> used;
        for (int i = 1078; i < WIZ_PICTURE_BYTES; i++)
            used.insert(p.bytes[i]);
        EXPECT_GT(used.size(), 64u) << p.name;
    }
}

// The list and option texts are drawn inside the panel in white with a
// shadow in entry 0: every pixel there must be dark.
TEST(Pictures, BackgroundPanelIsDark)
{
    const unsigned char *bg = wiz_background_picture;
    for (int y = 38; y <= 211; y++)
        for (int x = 19; x <= 298; x++) {
            Rgb c = palette_entry(bg, pixel(bg, x, y));
            ASSERT_LE(c.r, 40) << x << "," << y;
            ASSERT_LE(c.g, 40) << x << "," << y;
            ASSERT_LE(c.b, 40) << x << "," << y;
        }
}

} // namespace
