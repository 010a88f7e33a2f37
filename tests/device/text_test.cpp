// Text drawing: glyph pixels, the shadowed label, the cut to 32 characters,
// bytes outside the font, cells outside the page, and the console.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "device/wiz.h"
#include "tests/support/fresh_handheld.h"

namespace {

const int W = WIZ_SCREEN_WIDTH;

// A page with guard bytes on both sides, filled with a pattern that holds
// neither 0 nor 255, so drawn pixels and stray writes both show.
class GuardedPage {
public:
    static const size_t guard = 4 * WIZ_PAGE_BYTES;

    GuardedPage() : bytes(guard + WIZ_PAGE_BYTES + guard)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)(1 + i % 97);
        before = bytes;
    }

    uint8_t *page() { return bytes.data() + guard; }
    uint8_t &at(int x, int y) { return page()[y * W + x]; }
    std::vector<uint8_t> page_copy() const
    {
        return std::vector<uint8_t>(bytes.begin() + guard, bytes.begin() + guard + WIZ_PAGE_BYTES);
    }

    bool guards_untouched() const
    {
        return std::equal(bytes.begin(), bytes.begin() + guard, before.begin()) &&
               std::equal(bytes.end() - guard, bytes.end(), before.end() - guard);
    }

    std::vector<uint8_t> bytes;
    std::vector<uint8_t> before;
};

// What drawing text at (x, y) should do to a page, pixel by pixel: a set font
// bit paints the byte at (y + r) * 320 + x + 8 * i + k, if that is inside the
// page; codes 128-255 paint nothing.
void expect_drawn(uint8_t *page, long long x, long long y, const std::string &text, int colour)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char code = (unsigned char)text[i];
        if (code >= 128)
            continue;
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (wiz_font[code * 8 + r] >> (7 - k) & 1) {
                    long long offset = (y + r) * W + x + 8 * (long long)i + k;
                    if (offset >= 0 && offset < WIZ_PAGE_BYTES)
                        page[offset] = (uint8_t)colour;
                }
    }
}

void expect_drawn(std::vector<uint8_t> &page, long long x, long long y, const std::string &text, int colour)
{
    expect_drawn(page.data(), x, y, text, colour);
}

// The first index where the two pages differ, for a readable failure.
std::string first_difference(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got)
{
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i])
            return "pixel (" + std::to_string(i % W) + ", " + std::to_string(i / W) + "): want " +
                   std::to_string(want[i]) + ", got " + std::to_string(got[i]);
    return "";
}

#define EXPECT_PAGE(want, guarded)                                          \
    do {                                                                    \
        std::vector<uint8_t> got_ = (guarded).page_copy();                  \
        EXPECT_TRUE(want == got_) << first_difference(want, got_);         \
        EXPECT_TRUE((guarded).guards_untouched()) << "write outside page"; \
    } while (0)

TEST(Glyphs, LetterASetsExactlyItsThirtyPixels)
{
    const uint8_t rows[8] = {0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0x00};
    GuardedPage p;
    std::vector<uint8_t> want = p.page_copy();
    int set = 0;
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++)
            if (rows[r] & (0x80 >> k)) {
                want[(20 + r) * W + 10 + k] = 7;
                set++;
            }
    ASSERT_EQ(set, 30);

    wiz_glyphs(p.page(), 10, 20, "A", 7);

    EXPECT_PAGE(want, p);
}

TEST(Glyphs, UsesTheLowByteOfTheColour)
{
    GuardedPage p;
    std::vector<uint8_t> want = p.page_copy();
    expect_drawn(want, 10, 20, "A", 7);
    wiz_glyphs(p.page(), 10, 20, "A", 0x307);
    EXPECT_PAGE(want, p);
}

TEST(Glyphs, EachCharacterTakesTheNextCellAndSpacePaintsNothing)
{
    GuardedPage p;
    std::vector<uint8_t> want = p.page_copy();
    // Cell by cell, at x = 40, 48, 56, ...
    expect_drawn(want, 48, 100, "0", 9);
    expect_drawn(want, 56, 100, "g", 9);
    expect_drawn(want, 72, 100, "1", 9);

    wiz_glyphs(p.page(), 40, 100, " 0g 1", 9);

    EXPECT_PAGE(want, p);
    // Row 7 of g (0x3C) reaches the row below the rest of the text.
    EXPECT_EQ(p.at(56 + 2, 107), 9);
    EXPECT_EQ(p.at(56 + 5, 107), 9);
}

TEST(Glyphs, EmptyTextDrawsNothing)
{
    GuardedPage p;
    std::vector<uint8_t> want = p.page_copy();
    wiz_glyphs(p.page(), 0, 0, "", 255);
    EXPECT_PAGE(want, p);
}

// A byte above 127 has no glyph: it leaves a blank cell, the next character
// still moves on by 8, and nothing is read outside the table (char is signed
// on one build and unsigned on the other).
TEST(Glyphs, BytesAboveTheFontDrawBlankCells)
{
    for (int code = 128; code < 256; code++) {
        GuardedPage p;
        std::vector<uint8_t> want = p.page_copy();
        expect_drawn(want, 8, 30, "A", 255);
        const char text[] = {(char)code, 'A', (char)code, '\0'};

        wiz_glyphs(p.page(), 0, 30, text, 255);

        EXPECT_PAGE(want, p);
        if (HasFailure()) {
            ADD_FAILURE() << "code " << code;
            return;
        }
    }
}

// Running past x = 319 goes on in the next row, as the plain byte arithmetic
// puts it: A's top row (columns 2-4) at x = 316 lands on 318, 319 and then the
// first pixel of the next row.
TEST(Glyphs, TextPastTheRowEndRunsOnIntoTheNextRow)
{
    GuardedPage p;
    wiz_glyphs(p.page(), 316, 0, "A", 200);
    EXPECT_EQ(p.at(318, 0), 200);
    EXPECT_EQ(p.at(319, 0), 200);
    EXPECT_EQ(p.at(0, 1), 200);
    EXPECT_NE(p.at(317, 0), 200);
    EXPECT_NE(p.at(1, 1), 200);
}

struct OffPageCase {
    int x, y;
    const char *text;
};

// Cells partly or wholly outside the page: what falls inside is drawn as the
// arithmetic says, the rest is dropped and nothing outside the page changes.
TEST(Glyphs, PixelsOutsideThePageAreDropped)
{
    const OffPageCase cases[] = {
        {316, 236, "AAAA"},         // bottom right corner and past the end
        {0, 239, "@_gjpqy"},         // the bottom row only
        {0, 479, "ABC"},             // the second half of the 153,600 bytes
        {0, 478, "ABC"},
        {-3, 0, "AB"},               // before the first byte
        {0, -7, "W"},
        {-20000, 10, "ABCDEFGH"},    // far before, running back into the page
        {0, -1000000, "A"},
        {INT_MAX, INT_MAX, "A"},     // offsets that overflow an int
        {INT_MIN, INT_MIN, "A"},
        {INT_MAX, -6710886, "AAAA"}, // far off in both, back inside together
        {319, 479, "A"},
    };
    for (const OffPageCase &c : cases) {
        GuardedPage p;
        std::vector<uint8_t> want = p.page_copy();
        expect_drawn(want, c.x, c.y, c.text, 255);

        wiz_glyphs(p.page(), c.x, c.y, c.text, 255);

        EXPECT_PAGE(want, p);
        if (HasFailure()) {
            ADD_FAILURE() << "at (" << c.x << ", " << c.y << ") \"" << c.text << "\"";
            return;
        }
    }
}

// Random texts of up to 40 bytes, none 0: half of them from the glyphs that
// reach the cell's last row or column (and a few others), half any byte, so
// 128-255 too.
std::string random_text(std::mt19937 &random)
{
    const char reaching[] = "@_gjpqy;|WM#%&";
    std::string text(random() % 41, ' ');
    for (char &c : text)
        c = random() % 2 ? reaching[random() % (sizeof reaching - 1)] : (char)(1 + random() % 255);
    return text;
}

// Positions: well inside, on and next to every edge of the 153,600-byte page
// (480 rows), with some cell of the text on the last one wholly inside at
// the bottom (312, 472) or just past it, and far outside.
void random_position(std::mt19937 &random, int *x, int *y)
{
    const int xs[] = {-20000, -330, -321, -320, -9, -8, -7, -1, 0, 1, 7, 8, 160, 304, 311, 312, 313, 316, 319, 320, 321, 640, INT_MIN, INT_MAX};
    const int ys[] = {-1000000, -9, -8, -7, -1, 0, 1, 100, 231, 232, 233, 239, 240, 241, 471, 472, 473, 479, 480, 481, INT_MIN, INT_MAX};
    switch (random() % 4) {
    case 0:
        *x = xs[random() % (sizeof xs / sizeof xs[0])];
        *y = ys[random() % (sizeof ys / sizeof ys[0])];
        break;
    case 1:
        *x = 312 - 8 * (int)(random() % 8) + (int)(random() % 5) - 2;
        *y = 470 + (int)(random() % 4);
        break;
    case 2:
        *x = (int)(random() % 24) - 16;
        *y = (int)(random() % 4) - 2;
        break;
    default:
        *x = (int)(random() % 400) - 40;
        *y = (int)(random() % 500) - 10;
        break;
    }
}

// The drawer against the pixel-by-pixel rule above, over random texts,
// colours and positions. The page and its guards are compared whole after
// each text.
TEST(Glyphs, RandomTextsMatchThePixelRule)
{
    std::mt19937 random(11);
    GuardedPage got;
    std::vector<uint8_t> want = got.bytes;
    for (int trial = 0; trial < 3000; trial++) {
        std::string text = random_text(random);
        int x, y;
        random_position(random, &x, &y);
        int colour = (int)(random() % 0x400);

        expect_drawn(want.data() + GuardedPage::guard, x, y, text, colour);
        wiz_glyphs(got.page(), x, y, text.c_str(), colour);

        ASSERT_TRUE(got.bytes == want) << "trial " << trial << ": at (" << x << ", " << y << "), " << text.size()
                                       << " bytes, colour " << colour;
    }
}

// ---- Labels on the draw page ---------------------------------------------

class Label : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_layers[1].draw_page = p.page();
        want = p.page_copy();
    }

    // The shadowed label as it should look: colour 0 one pixel down and
    // right, then colour 255 over it.
    void expect_label(int x, int y, const std::string &text, bool shadow = true)
    {
        if (shadow)
            expect_drawn(want, (long long)x + 1, (long long)y + 1, text, 0);
        expect_drawn(want, x, y, text, 255);
    }

    GuardedPage p;
    std::vector<uint8_t> want;
};

TEST_F(Label, EmptyTextDrawsNothing)
{
    wiz_text(0, 0, "");
    EXPECT_PAGE(want, p);
}

TEST_F(Label, WhiteTextWithAShadowOnePixelDownAndRight)
{
    expect_label(10, 20, "A");
    wiz_text(10, 20, "A");
    EXPECT_PAGE(want, p);
    // A's row 6 (C6) is white; its shadow shows in row 7, one column right.
    for (int x : {10, 11, 15, 16})
        EXPECT_EQ(p.at(x, 26), 255) << x;
    for (int x : {11, 12, 16, 17})
        EXPECT_EQ(p.at(x, 27), 0) << x;
}

TEST_F(Label, ALeadingDashDropsTheShadowButIsDrawn)
{
    wiz_text(25, 67, "-");
    expect_label(25, 67, "-", false);
    EXPECT_PAGE(want, p);
    EXPECT_EQ(p.at(25 + 2, 67 + 4), 255);  // 3E: columns 2-6 of row 4
    EXPECT_EQ(p.at(25 + 6, 67 + 4), 255);
    EXPECT_EQ(std::count(p.bytes.begin(), p.bytes.end(), 0), 0);

    wiz_text(100, 100, "-A");
    expect_label(100, 100, "-A", false);
    EXPECT_PAGE(want, p);
}

TEST_F(Label, OnlyALeadingDashCounts)
{
    wiz_text(40, 50, " -");
    wiz_text(80, 50, "A-");
    expect_label(40, 50, " -");
    expect_label(80, 50, "A-");
    EXPECT_PAGE(want, p);
}

TEST_F(Label, LongTextIsCutToThirtyTwoCharacters)
{
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@_";  // 38
    wiz_text(0, 100, (text + "gg").c_str());
    expect_label(0, 100, text.substr(0, 32));
    EXPECT_PAGE(want, p);
}

TEST_F(Label, FollowsTheDrawPage)
{
    GuardedPage other;
    std::vector<uint8_t> other_want = other.page_copy();
    wiz_layers[1].draw_page = other.page();
    wiz_text(5, 5, "Q");
    expect_drawn(other_want, 6, 6, "Q", 0);
    expect_drawn(other_want, 5, 5, "Q", 255);
    EXPECT_PAGE(other_want, other);
    EXPECT_PAGE(want, p);
}

TEST_F(Label, ShadowAtTheBottomEdgeIsDropped)
{
    wiz_text(312, 232, "A");
    expect_label(312, 232, "A");
    EXPECT_PAGE(want, p);
    wiz_text(316, 479, "W");
    expect_label(316, 479, "W");
    EXPECT_PAGE(want, p);
}

TEST_F(Label, FormattedLikeTheLabel)
{
    wiz_text_fmt(16, 40, "%s %d/%03d", "Disc", 7, 42);
    expect_label(16, 40, "Disc 7/042");
    EXPECT_PAGE(want, p);
}

TEST_F(Label, FormattedTextIsCutToThirtyTwoCharacters)
{
    wiz_text_fmt(0, 8, "%d%s", 12345, "abcdefghijklmnopqrstuvwxyz-ABCDEF");
    expect_label(0, 8, std::string("12345abcdefghijklmnopqrstuvwxyz-ABCDEF").substr(0, 32));
    EXPECT_PAGE(want, p);
}

// A result longer than the 128-byte buffer is cut there, not written past it;
// the label then shows its first 32 characters as usual.
TEST_F(Label, OverLongFormattedTextIsCutToTheBuffer)
{
    std::string name(1000, 'x');
    name.replace(0, 4, "long");
    wiz_text_fmt(0, 16, "%s|%s", name.c_str(), name.c_str());
    expect_label(0, 16, name.substr(0, 32));
    EXPECT_PAGE(want, p);
}

// The shadowed label against the rule (at most 32 characters; the shadow in
// colour 0 one pixel down and right, unless the text starts with a dash;
// then the text in 255), over random texts, dashes and positions as above.
TEST_F(Label, RandomLabelsMatchThePixelRule)
{
    std::mt19937 random(12);
    std::vector<uint8_t> want_all = p.bytes;
    for (int trial = 0; trial < 2000; trial++) {
        std::string text = random_text(random);
        if (!text.empty() && random() % 4 == 0)
            text[0] = '-';
        int x, y;
        random_position(random, &x, &y);

        std::string shown = text.substr(0, 32);
        uint8_t *want_page = want_all.data() + GuardedPage::guard;
        if (shown.empty() || shown[0] != '-')
            expect_drawn(want_page, (long long)x + 1, (long long)y + 1, shown, 0);
        expect_drawn(want_page, x, y, shown, 255);
        wiz_text(x, y, text.c_str());

        ASSERT_TRUE(p.bytes == want_all) << "trial " << trial << ": at (" << x << ", " << y << "), " << text.size()
                                         << " bytes";
    }
}

// ---- The console -----------------------------------------------------------

class Console : public Label {
protected:
    // The console's look: the first 76,800 bytes cleared, then these lines
    // from the top, 8 rows apart.
    void expect_console(const std::vector<std::string> &lines, int first_row = 0)
    {
        std::fill(want.begin(), want.begin() + WIZ_SHOWN_BYTES, 0);
        for (size_t i = 0; i < lines.size(); i++)
            expect_drawn(want, 0, first_row + 8 * (long long)i, lines[i], 255);
    }
};

TEST_F(Console, APartLineShowsNothing)
{
    wiz_console_print("ready");
    EXPECT_PAGE(want, p);
    wiz_console_print("%s", std::string(39, 'z').c_str());
    EXPECT_PAGE(want, p);
}

TEST_F(Console, FirstLineClearsTheTopOfThePageOnly)
{
    wiz_console_print("\n");
    expect_console({});
    EXPECT_PAGE(want, p);
    EXPECT_EQ(p.page()[WIZ_SHOWN_BYTES], p.before[GuardedPage::guard + WIZ_SHOWN_BYTES]);
}

TEST_F(Console, LinesSplitAtLineFeedsAndTheRestIsDropped)
{
    wiz_console_print("one\n\nthree %d\nrest", 3);
    expect_console({"one", "", "three 3"});
    EXPECT_PAGE(want, p);
    // The next line goes on below, without clearing again.
    wiz_console_print("four\n");
    expect_drawn(want, 0, 24, "four", 255);
    EXPECT_PAGE(want, p);
}

TEST_F(Console, LinesWrapAfterFortyCharacters)
{
    const std::string forty = "0123456789ABCDEFGHIJabcdefghij!#$%&()*+,";
    ASSERT_EQ(forty.size(), 40u);
    wiz_console_print("%sXY\n", forty.c_str());
    expect_console({forty, "XY"});
    EXPECT_PAGE(want, p);
}

TEST_F(Console, FortyCharactersThenALineFeedTakeTwoRows)
{
    const std::string forty(40, 'M');
    wiz_console_print("%s\n", forty.c_str());
    wiz_console_print("next\n");
    expect_console({forty, "", "next"});
    EXPECT_PAGE(want, p);
}

TEST_F(Console, ThirtyRowsThenTheNextLineClearsAndStartsAtTheTop)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 30; i++) {
        lines.push_back("line " + std::to_string(i));
        wiz_console_print("%s\n", lines.back().c_str());
    }
    expect_console(lines);
    EXPECT_PAGE(want, p);

    // The wrap itself clears nothing; the 31st line does, before it is drawn.
    wiz_console_print("line 30\n");
    expect_console({"line 30"});
    EXPECT_PAGE(want, p);
}

TEST_F(Console, HomeClearsAtTheNextLine)
{
    wiz_console_print("a\nb\nc\n");
    wiz_console_home();
    expect_console({});
    std::vector<uint8_t> before_line = want;
    EXPECT_NE(p.page_copy(), before_line);  // nothing cleared yet

    wiz_console_print("d\n");
    expect_console({"d"});
    EXPECT_PAGE(want, p);
}

TEST_F(Console, DrawsOnTheCurrentDrawPage)
{
    wiz_console_print("a\n");
    GuardedPage other;
    std::vector<uint8_t> other_want = other.page_copy();
    wiz_layers[1].draw_page = other.page();
    wiz_console_print("b\n");
    expect_drawn(other_want, 0, 8, "b", 255);  // row 8, no clearing
    EXPECT_PAGE(other_want, other);
}

// 5,000 characters are cut to the 4,095 that the buffer holds: 102 full
// lines, and 15 dropped. Were the whole text taken, 125 lines would show
// and the next line would go elsewhere.
TEST_F(Console, OverLongTextIsCutToTheBuffer)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += (char)('a' + i % 26);
    wiz_console_print("%s", text.c_str());
    wiz_console_print("Z\n");

    std::vector<std::string> lines;
    for (int i = 90; i < 102; i++)  // lines 91-102 after the last clearing
        lines.push_back(text.substr(40 * i, 40));
    lines.push_back("Z");
    expect_console(lines);
    EXPECT_PAGE(want, p);
}

}  // namespace
