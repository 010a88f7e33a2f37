// The validation layer of the simulated device library
// (platform/simulated/usage/): each rule of the headers, broken by a small
// call sequence, gets one report with the function and the rule, counted at
// every break from the same call site, and the call still does what it does
// without the layer. Correct use gets none.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/sound.h"
#include "device/wiz.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/sound.h"
#include "tests/support/fresh_handheld.h"
#include "tuning/pollux_set.h"

namespace {

// Small blocks from the heap that the cases take and keep: freed after
// the test (they come from malloc, below 2 KiB).
std::vector<void *> kept;

void keep_small_block() { kept.push_back(region_alloc(100)); }

void *released_block;

class Misuse : public FreshHandheld {
protected:
    void TearDown() override
    {
        for (void *p : kept)
            free(p);
        kept.clear();
        FreshHandheld::TearDown();
        // A stream a case left running ends before the next test (the
        // reset joins its thread, without a call the layer would report).
        if (wiz_internal::wiz_pcm_thread_live)
            reset_system_for_tests();
    }
};

void start() { ASSERT_EQ(wiz_init(8, 22050, 16, 0), 0); }

std::vector<uint8_t> silence(size_t bytes) { return std::vector<uint8_t>(bytes, 0); }

// A built-in picture with another width: not the built-in layout.
std::vector<unsigned char> wide_picture()
{
    std::vector<unsigned char> picture(wiz_title_picture, wiz_title_picture + WIZ_PICTURE_BYTES);
    int32_t width = 640;
    memcpy(&picture[18], &width, sizeof width);
    return picture;
}

struct Break {
    const char *name;
    std::function<void()> before;  // correct calls that lead up to it
    std::function<void()> breaks;  // run twice: both breaks at one call site
    const char *function;
    const char *rule;
    const char *says;              // a part of the message
};

std::vector<Break> breaks()
{
    return {
        {"BeforeInit", [] {}, keep_small_block, "region_alloc", "needs wiz_init first",
         "region_alloc(100) comes before wiz_init"},
        {"AfterDeinit", [] { start(); wiz_deinit(); }, keep_small_block, "region_alloc",
         "follows wiz_deinit", "region_alloc(100) comes after wiz_deinit"},
        {"AfterAFailedInit",
         [] {
             sim::set_device_present("/dev/mem", false);
             ASSERT_EQ(wiz_init(8, 22050, 16, 0), -1);
         },
         keep_small_block, "region_alloc", "follows a failed wiz_init",
         "comes after wiz_init returned -1"},
        {"InitAgain", [] { sim::set_device_present("/dev/mem", false); (void)wiz_init(8, 22050, 16, 0); },
         [] { EXPECT_EQ(wiz_init(8, 22050, 16, 0), -1); }, "wiz_init", "wiz_init a second time",
         "wiz_init(8, 22050, 16, 0) a second time"},
        {"FreeTwice",
         [] {
             start();
             released_block = region_alloc(4096);
             region_free(released_block);
         },
         [] { region_free(released_block); },
         "region_free", "memory already released", "releases memory that is already released"},
        {"FreeOfReserved", [] { start(); },
         [] { region_free(region_reserve(0x3000000, 1024)); }, "region_free", "memory not from region_alloc",
         "did not return"},
        {"ReallocOfReserved", [] { start(); },
         [] { EXPECT_EQ(region_realloc(region_reserve(0x3000000, 1024), 0), nullptr); }, "region_realloc",
         "memory not from region_alloc", "did not return"},
        {"TextOffTheRight", [] { start(); }, [] { wiz_text(316, 100, "HI"); }, "wiz_text",
         "draws outside the page", "wiz_text(316, 100, \"HI\") draws outside the page (cells reach x 332, the page is 320 wide)"},
        {"ShadowOffTheBottom", [] { start(); }, [] { wiz_text(0, 232, "A"); }, "wiz_text",
         "draws outside the page", "cells reach y 240, the page is 240 high"},
        {"FormattedTextOffTheLeft", [] { start(); }, [] { wiz_text_fmt(-4, 0, "%d", 7); }, "wiz_text_fmt",
         "draws outside the page", "cells start at x -4"},
        {"GlyphsBelowThePage", [] {},
         [] {
             static std::vector<uint8_t> page(WIZ_PAGE_BYTES);
             wiz_glyphs(page.data(), 0, 236, "A", 1);
         },
         "wiz_glyphs", "draws outside the page", "cells reach y 243"},
        {"PictureOfAnotherSize", [] { start(); },
         [] {
             static std::vector<unsigned char> picture = wide_picture();
             show_picture(picture.data());
         },
         "show_picture", "picture not in the built-in layout", "it is 640x240"},
        {"ChunkLongerThanASlot", [] { start(); }, [] { wiz_pcm_queue(silence(5882).data(), 5882); },
         "wiz_pcm_queue", "chunk longer than a slot", "at 22050 Hz a slot takes 5880 bytes"},
        {"ChunkLongerThanASlotAt11025", [] { start(); wiz_pcm_rate = 11025; },
         [] { wiz_pcm_queue(silence(2944).data(), 2944); }, "wiz_pcm_queue", "chunk longer than a slot",
         "at 11025 Hz a slot takes 2940 bytes"},
        {"StreamStartedTwice",
         [] {
             start();
             ASSERT_EQ(wiz_pcm_start(), 0);
         },
         [] {
             pthread_t running = wiz_internal::wiz_pcm_thread;
             EXPECT_EQ(wiz_pcm_start(), 0);  // a second thread, as without the layer
             // Both threads end: the older one is joined here.
             wiz_pcm_stop();
             pthread_join(running, nullptr);
             ASSERT_EQ(wiz_pcm_start(), 0);
         },
         "wiz_pcm_start", "wiz_pcm_start while a stream runs", "wiz_pcm_start() while a stream runs"},
        {"UnhandledTuningItem", [] { start(); }, [] { EXPECT_EQ(pollux_set(wiz_registers, "gamma=2"), 0); },
         "pollux_set", "item pollux_set does not handle", "does not handle: \"gamma=2\""},
        {"UnreadableTuningValue", [] { start(); },
         [] { EXPECT_EQ(pollux_set(wiz_registers, "ram_timings=4,1,1,1,1,1,1"), -1); }, "pollux_set",
         "item pollux_set does not handle", "the value of ram_timings is not <CAS,tRC,tRAS,tWR,tMRD,tRP,tRCD>"},
        {"ClockTheHardwareDoesNotTake", [] { start(); },
         [] { EXPECT_EQ(pollux_set(wiz_registers, "cpuclk=3072"), 0); }, "pollux_set",
         "value the hardware does not take", "3072 MHz is not 0 to 3071"},
        {"DividerTheHardwareDoesNotTake", [] { start(); },
         [] { EXPECT_EQ(pollux_set(wiz_registers, "dpc_clkdiv0=65"), 0); }, "pollux_set",
         "value the hardware does not take", "the divider is 65, not 1 to 64"},
    };
}

class EachBreak : public Misuse, public ::testing::WithParamInterface<Break> {};

// Through a call the compiler cannot see into, so that both breaks come
// from the one call site in the case.
__attribute__((noinline)) void twice(const std::function<void()> &breaks)
{
    for (volatile int i = 0; i < 2; i++)
        breaks();
}

TEST_P(EachBreak, IsReportedOnceWithTheFunctionAndTheRuleAndCountedAtEveryBreak)
{
    const Break &rule = GetParam();
    rule.before();
    ASSERT_TRUE(sim::misuse_reports().empty()) << sim::describe(sim::misuse_reports()[0]);
    twice(rule.breaks);
    std::vector<sim::MisuseReport> reports = sim::misuse_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].function, rule.function);
    EXPECT_EQ(reports[0].rule, rule.rule);
    EXPECT_EQ(reports[0].count, 2u);
    EXPECT_NE(reports[0].text.find(rule.says), std::string::npos) << reports[0].text;
    EXPECT_NE(reports[0].caller, 0u);
    // The tests are built with symbols: the site lies in the case's code.
    EXPECT_NE(reports[0].caller_name.find("(anonymous namespace)::"), std::string::npos) << reports[0].caller_name;
}

INSTANTIATE_TEST_SUITE_P(Rules, EachBreak, ::testing::ValuesIn(breaks()),
                         [](const ::testing::TestParamInfo<Break> &info) { return std::string(info.param.name); });

TEST_F(Misuse, DeinitWhileTheStreamRunsIsReportedAndStillShutsDown)
{
    start();
    ASSERT_EQ(wiz_pcm_start(), 0);
    wiz_deinit();
    std::vector<sim::MisuseReport> reports = sim::misuse_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rule, "wiz_deinit while a stream runs");
    EXPECT_FALSE(sim::window_mapped());
}

TEST_F(Misuse, QueueingSixteenAheadOfTheSoundThreadIsReported)
{
    start();
    // The thread stays in its first pass, on slot 0, until it is let go.
    sim::hold_syncs(true);
    ASSERT_EQ(wiz_pcm_start(), 0);
    // Its first pass has begun (it starts at the slot queued last).
    ASSERT_TRUE(sim::wait_for_syncs(1, std::chrono::seconds(20)));
    std::vector<uint8_t> chunk = silence(1470);
    for (int i = 0; i < 15; i++)
        wiz_pcm_queue(chunk.data(), (int)chunk.size());
    EXPECT_TRUE(sim::misuse_reports().empty());
    // The 16th goes into slot 0, the one the thread plays; the 17th too far as well.
    twice([&] { wiz_pcm_queue(chunk.data(), (int)chunk.size()); });
    std::vector<sim::MisuseReport> reports = sim::misuse_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rule, "16 chunks ahead of the sound thread");
    EXPECT_NE(reports[0].text.find("queues a chunk 16 ahead of the sound thread"), std::string::npos)
        << reports[0].text;
    EXPECT_EQ(reports[0].count, 2u);
    sim::hold_syncs(false);
    wiz_pcm_stop();
}

TEST_F(Misuse, FreeingTwiceStillFreesAsBefore)
{
    start();
    void *p = region_alloc(4096);
    uint32_t block = (uint32_t)((uint8_t *)p - wiz_region_base) / WIZ_BLOCK_BYTES;
    region_free(p);
    ASSERT_EQ(wiz_block_table[block], 0);
    void *q = region_alloc(2048);  // takes the same run again
    ASSERT_EQ(q, p);
    region_free(q);
    region_free(q);
    EXPECT_EQ(wiz_block_table[block], 0);
    ASSERT_EQ(sim::misuse_reports().size(), 1u);
    EXPECT_EQ(sim::misuse_reports()[0].rule, "memory already released");
}

TEST_F(Misuse, TextOffThePageStillDrawsWhatFitsAndNoMore)
{
    start();
    std::vector<uint8_t> before(wiz_draw_page(), wiz_draw_page() + WIZ_PAGE_BYTES);
    wiz_text(316, 100, "HI");
    // The H's left half lies on the page, as without the layer.
    int drawn = 0;
    for (int y = 100; y < 108; y++)
        for (int x = 316; x < 320; x++)
            drawn += wiz_draw_page()[y * 320 + x] == 255;
    EXPECT_GT(drawn, 0);
    EXPECT_NE(memcmp(before.data(), wiz_draw_page(), WIZ_PAGE_BYTES), 0);
}

TEST_F(Misuse, CorrectUseIsNotReported)
{
    start();
    wiz_flip();
    show_picture(wiz_title_picture);
    wiz_text(0, 0, "SCORE");
    wiz_text_fmt(8, 231, "%d", 12345);  // the shadow's last row is row 239
    wiz_text(304, 0, "-X");            // no shadow: the last cell ends at x 319
    wiz_text(300, 100, "A   ");        // blank cells draw nothing
    wiz_glyphs(wiz_draw_page(), 312, 232, "Z", 7);
    wiz_console_print("hello\n");
    wiz_flip();
    EXPECT_EQ(pollux_set(wiz_registers, WIZ_LCD_TUNING), 0);
    EXPECT_EQ(pollux_set(wiz_registers, "ram_timings=2.5,3,3,1,1,1,1 cpuclk=533"), 0);
    void *p = region_alloc(10000);
    p = region_realloc(p, 20000);
    void *small = region_calloc(4, 8);
    region_free(small);
    region_free(p);
    region_free(nullptr);
    ASSERT_EQ(wiz_pcm_start(), 0);
    std::vector<uint8_t> chunk = silence(1470);
    for (int frame = 0; frame < 30; frame++) {
        wiz_pcm_queue(chunk.data(), (int)chunk.size());
        wiz_wait_frame();
    }
    wiz_pcm_stop();
    wiz_deinit();
    for (const sim::MisuseReport &report : sim::misuse_reports())
        ADD_FAILURE() << sim::describe(report);
    EXPECT_EQ(sim::misuse_summary(), "");
}

TEST_F(Misuse, TheSummaryCountsReportsAndTimes)
{
    for (int i = 0; i < 3; i++)
        region_free(region_alloc(100));
    // Without a front end there is no --strict to point to.
    EXPECT_EQ(sim::misuse_summary(), "2 misuses reported (6 times)");
}

TEST_F(Misuse, TheObserverHearsEachNewReportOnce)
{
    std::vector<std::string> heard;
    sim::set_misuse_observer([&](const sim::MisuseReport &report) { heard.push_back(report.function); });
    for (int i = 0; i < 3; i++)
        region_free(region_alloc(100));
    EXPECT_EQ(heard, (std::vector<std::string>{"region_alloc", "region_free"}));
}

// ---- Buttons nobody can press ----------------------------------------------

void poll_for_six_seconds()
{
    for (int i = 0; i < 1200; i++) {
        (void)wiz_buttons(0);
        sim::step_clock(5000);
    }
}

const char *const nothing_presses = "wiz_buttons waits for a button, but nothing can press one";

TEST_F(Misuse, ALongPollWithNothingToPressAButtonIsToldOnce)
{
    start();
    testing::internal::CaptureStderr();
    poll_for_six_seconds();
    poll_for_six_seconds();
    std::string said = testing::internal::GetCapturedStderr();
    size_t at = said.find(nothing_presses);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(nothing_presses, at + 1), std::string::npos) << said;
    EXPECT_TRUE(sim::misuse_reports().empty());
}

TEST_F(Misuse, APollWithButtonsSetIsNotTold)
{
    start();
    sim::set_buttons(0);
    testing::internal::CaptureStderr();
    poll_for_six_seconds();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(nothing_presses), std::string::npos);
}

}  // namespace
