// The built-in font: the rows other parts rely on, the blank codes, and the
// clear right column and bottom row that keep text spaced without padding.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "device/wiz.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

Glyph glyph(int code)
{
    Glyph g;
    std::memcpy(g.data(), &wiz_font[code * 8], 8);
    return g;
}

bool empty(const Glyph &g)
{
    for (uint8_t row : g)
        if (row)
            return false;
    return true;
}

bool column7_used(const Glyph &g)
{
    for (uint8_t row : g)
        if (row & 0x01)
            return true;
    return false;
}

std::string name(int code)
{
    return "code " + std::to_string(code) + " '" + std::string(1, (char)code) + "'";
}

TEST(Font, FixedRowsAreExact)
{
    struct Case {
        char c;
        Glyph rows;
    } cases[] = {
        {'0', {0x38, 0x4C, 0xC6, 0xC6, 0xC6, 0x64, 0x38, 0x00}},
        {'1', {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00}},
        {'A', {0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0x00}},
        {'a', {0x00, 0x3C, 0x06, 0x3E, 0x66, 0x66, 0x3C, 0x00}},
        {'g', {0x00, 0x3E, 0x66, 0x66, 0x66, 0x3E, 0x06, 0x3C}},
        {'-', {0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00}},
        {'>', {0x70, 0x38, 0x1C, 0x0E, 0x1C, 0x38, 0x70, 0x00}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(glyph(c.c), c.rows) << name(c.c);
}

TEST(Font, BlankCodesAreBlank)
{
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 32})
        EXPECT_TRUE(empty(glyph(code))) << "code " << code;
}

TEST(Font, EveryOtherGlyphDrawsSomething)
{
    for (int code = 10; code < 128; code++) {
        if (code == 14 || code == 32)
            continue;
        EXPECT_FALSE(empty(glyph(code))) << name(code);
    }
}

// Column 7 and row 7 are the spacing between characters and lines; only the
// named characters reach into them, and those do reach.
TEST(Font, PrintablesKeepColumnAndRowSevenClearExceptTheNamedOnes)
{
    const std::string wide = "@_";
    const std::string deep = "@_;gjpqy";
    for (int code = 33; code <= 126; code++) {
        Glyph g = glyph(code);
        bool may_be_wide = wide.find((char)code) != std::string::npos;
        bool may_be_deep = deep.find((char)code) != std::string::npos;
        EXPECT_EQ(column7_used(g), may_be_wide) << name(code);
        EXPECT_EQ(g[7] != 0, may_be_deep) << name(code);
    }
}

// Text read back from the screen is matched glyph by glyph, so no two
// printable characters may look alike.
TEST(Font, PrintablesAreAllDifferent)
{
    std::set<Glyph> seen;
    for (int code = 33; code <= 126; code++)
        EXPECT_TRUE(seen.insert(glyph(code)).second) << name(code) << " repeats an earlier glyph";
}

} // namespace
