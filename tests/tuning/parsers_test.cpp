// The value parsers and the 32-bit number scanner: what they store and how
// many characters they take.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tuning/pollux_set.h"

namespace {

// One text for tune_scan_ulong with what it must give; value is not compared when length is 0.
struct UlongCase {
    const char *text;
    int length;  // characters taken; 0 when nothing was converted
    uint32_t value;
};

TEST(ScanUlong, ReadsAsA32BitStrtoul)
{
    // Out of range means the largest value, not a wrapped one: 4294967829 is 2^32 + 533 and must
    // not read as 533. A minus sign negates modulo 2^32, so -5 gives 0xFFFFFFFB, but -4294967296
    // is out of range and gives the maximum. Base is ten, so 0x10 ends after its 0.
    const UlongCase cases[] = {
        {"533", 3, 533},
        {" \t+7;", 4, 7},
        {"-5", 2, 0xFFFFFFFBu},
        {"-1", 2, 0xFFFFFFFFu},
        {"-0", 2, 0},
        {"4294967295", 10, 0xFFFFFFFFu},
        {"4294967296", 10, 0xFFFFFFFFu},
        {"4294967829", 10, 0xFFFFFFFFu},
        {"-4294967296", 11, 0xFFFFFFFFu},
        {"123456789012345678901234567890x", 30, 0xFFFFFFFFu},
        {"12abc", 2, 12},
        {"0x10", 1, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {" +", 0, 0},
        {"abc", 0, 0},
    };
    for (const UlongCase &c : cases) {
        uint32_t value = 0;
        const char *end = tune_scan_ulong(c.text, &value);
        // When nothing converts, the returned end is the start of the text, even if blanks or a
        // sign were passed: " +" gives 0.
        EXPECT_EQ(end - c.text, c.length) << c.text;
        if (c.length > 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// One text for tune_scan_int; with length -1 the value is not looked at.
struct IntCase {
    const char *text;
    int length;  // -1: no number
    int32_t value;
};

TEST(ScanInt, ReadsAsSscanfPercentDWith32BitLong)
{
    // Values clamp to the nearer end of int32_t: 4294967697 is 2^32 + 401 and must give INT32_MAX,
    // not 401. Leading blanks and one sign count in the length, but a second sign or a blank after
    // the sign makes it no number.
    const IntCase cases[] = {
        {"397,", 3, 397},
        {"\n -5", 4, -5},
        {"+12", 3, 12},
        {"2147483647", 10, INT32_MAX},
        {"2147483648", 10, INT32_MAX},
        {"4294967697", 10, INT32_MAX},
        {"-2147483648", 11, INT32_MIN},
        {"-2147483649", 11, INT32_MIN},
        {"-99999999999999999999", 21, INT32_MIN},
        {"", -1, 0},
        {"+-5", -1, 0},
        {"- 5", -1, 0},
        {",5", -1, 0},
    };
    for (const IntCase &c : cases) {
        int32_t value = 0;
        const char *end = tune_scan_int(c.text, &value);
        // Here a missing number is a null pointer, unlike tune_scan_ulong, which returns the
        // start.
        if (c.length < 0) {
            EXPECT_EQ(end, nullptr) << c.text;
            continue;
        }
        // Stops the test before the subtraction below could use a null pointer.
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(end - c.text, c.length) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// One list text for either list parser; length is the characters taken, or -1 for a refused text.
struct ListCase {
    const char *text;
    int length;
    std::vector<int32_t> values;  // checked when length >= 0
};

TEST(ParseInts8, StoresEightValuesAndStopsAfterTheLastDigits)
{
    // The length ends with the last number's digits only if they follow the comma directly. For
    // the row ending in -5, the value is read as -5 but the length is 22, the text up to and
    // including the last comma. A blank before a comma, as in "1 ,2", refuses the list.
    const ListCase cases[] = {
        {"397,1,37,277,341,0,17,337", 25, {397, 1, 37, 277, 341, 0, 17, 337}},
        {"397,1,37,277,341,0,17,337;cpuclk=533", 25, {397, 1, 37, 277, 341, 0, 17, 337}},
        {"1,2,3,4,5,6,7,8x", 15, {1, 2, 3, 4, 5, 6, 7, 8}},
        // A sign or blanks in front of the last number end the text there.
        {"397,1,37,277,341,0,17,-5", 22, {397, 1, 37, 277, 341, 0, 17, -5}},
        {"1,2,3,4,5,6,7,+8", 14, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1,2,3,4,5,6,7, 8", 14, {1, 2, 3, 4, 5, 6, 7, 8}},
        // Blanks and signs before the other numbers are read through.
        {"1, 2,-3,4,5,6,7,8", 17, {1, 2, -3, 4, 5, 6, 7, 8}},
        {"1,2,3", -1, {}},
        {"1,2,3,4,5,6,7", -1, {}},
        {"1,2,3,4,5,6,7,", -1, {}},
        {"1 ,2,3,4,5,6,7,8", -1, {}},
        {"1,2,3,4,5,6,7;8", -1, {}},
        {"", -1, {}},
    };
    for (const ListCase &c : cases) {
        int32_t values[TUNE_LCD_VALUES] = {0};
        EXPECT_EQ(tune_parse_ints8(c.text, values), c.length) << c.text;
        if (c.length >= 0) {
            EXPECT_EQ(std::vector<int32_t>(values, values + TUNE_LCD_VALUES), c.values) << c.text;
        }
    }
}

TEST(ParseRam, KeepsTheCasCodeAndTheSixTimings)
{
    // The first number becomes a code: 2 gives 1, 2.5 gives 2, 3 gives 3, and others are refused.
    // It is compared as a float, whose steps just above 2 are about 0.00000024, so 2.00000001
    // rounds to 2 while 2.001 stays apart. The -1 in the last place passes, since the parser
    // checks no ranges for the timings.
    const ListCase cases[] = {
        {"2,9,4,1,1,1,1", 13, {1, 9, 4, 1, 1, 1, 1}},
        {"2.0,9,4,1,1,1,1", 15, {1, 9, 4, 1, 1, 1, 1}},
        {"2.5,17,2,0,15,3,4", 17, {2, 17, 2, 0, 15, 3, 4}},
        {"3,9,4,1,1,1,1", 13, {3, 9, 4, 1, 1, 1, 1}},
        {"3.0,9,4,1,1,1,1;x", 15, {3, 9, 4, 1, 1, 1, 1}},
        {"2,9,4,1,1,1,-1", 12, {1, 9, 4, 1, 1, 1, -1}},
        // Any spelling that %f reads as exactly 2.0, 2.5 or 3.0 counts.
        {" 2,9,4,1,1,1,1", 14, {1, 9, 4, 1, 1, 1, 1}},
        {"2.00000001,9,4,1,1,1,1", 22, {1, 9, 4, 1, 1, 1, 1}},
        {"25e-1,9,4,1,1,1,1", 17, {2, 9, 4, 1, 1, 1, 1}},
        {"4,9,4,1,1,1,1", -1, {}},
        {"1,9,4,1,1,1,1", -1, {}},
        {"2.4,9,4,1,1,1,1", -1, {}},
        {"2.001,9,4,1,1,1,1", -1, {}},
        {"nan,9,4,1,1,1,1", -1, {}},
        {"3.5,9,4,1,1,1,1", -1, {}},
        {"-2,9,4,1,1,1,1", -1, {}},
        {"2,9,4,1,1,1", -1, {}},
        {"x,9,4,1,1,1,1", -1, {}},
        {",9,4,1,1,1,1", -1, {}},
        {"", -1, {}},
    };
    for (const ListCase &c : cases) {
        int32_t values[TUNE_RAM_VALUES] = {0};
        EXPECT_EQ(tune_parse_ram(c.text, values), c.length) << c.text;
        if (c.length >= 0) {
            EXPECT_EQ(std::vector<int32_t>(values, values + TUNE_RAM_VALUES), c.values) << c.text;
        }
    }
}

TEST(ParseUint, CountsWhatStrtoulTakesIncludingBlanksAndSign)
{
    // 4294967829 is first clamped to 0xFFFFFFFF and then stored as a signed number, hence -1.
    // Scanning stops at the first character that is no digit, so another key may follow without a
    // separator. Blanks and sign count in the length, unlike those before the last number of a
    // list.
    const struct {
        const char *text;
        int length;
        int32_t value;
    } cases[] = {
        {"533", 3, 533},
        {"533dpc_clkdiv0=9", 3, 533},
        {" 533", 4, 533},
        {"+9", 2, 9},
        {"-5", 2, -5},
        {"-1", 2, -1},
        {"4294967829", 10, -1},
        {"", -1, 0},
        {"-", -1, 0},
        {";533", -1, 0},
        {"x", -1, 0},
    };
    for (const auto &c : cases) {
        // No case expects 12345, so a parser that reports a length without storing a value is
        // caught.
        int32_t value = 12345;
        EXPECT_EQ(tune_parse_uint(c.text, &value), c.length) << c.text;
        if (c.length >= 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(KeyTable, HoldsTheFiveKeysInApplyOrder)
{
    // The order matters, as the entries are compared by index; a further key in the table needs
    // its name here too, or the loop reads past this array.
    const char *keys[] = {"lcd_timings", "ram_timings", "dpc_clkdiv0", "clkdiv0", "cpuclk"};
    for (int i = 0; i < TUNE_KEY_COUNT; i++)
        EXPECT_STREQ(tune_keys[i].key, keys[i]);
    EXPECT_EQ(tune_keys[2].values, tune_keys[3].values) << "both divider names share one value";
}

}  // namespace
