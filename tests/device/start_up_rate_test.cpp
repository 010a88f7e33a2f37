// The sound rate start-up asks the device for: the larger of the caller's
// rate and 22050, every rate above 22050 exactly as given.
#include <sys/soundcard.h>

#include "device/wiz.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

using StartUpRate = FreshHandheld;

TEST_F(StartUpRate, IsTheCallersRateFrom22050Up)
{
    const struct {
        int rate;
        int32_t sent;
    } cases[] = {{-1, 22050},    {22049, 22050}, {22050, 22050}, {22051, 22051}, {30000, 30000},
                 {44099, 44099}, {44100, 44100}, {48000, 48000}, {96000, 96000}};
    for (const auto &c : cases) {
        reset_system_for_tests();
        stdout_of([&] { ASSERT_EQ(wiz_init(8, c.rate, 16, 0), 0); });
        std::vector<int32_t> sent;
        for (const sim::Request &r : sim::requests())
            if (r.device == "/dev/dsp" && r.request == (unsigned long)SNDCTL_DSP_SPEED)
                sent = r.words;
        EXPECT_EQ(sent, std::vector<int32_t>{c.sent}) << c.rate;
        stdout_of(wiz_deinit);
    }
}

}  // namespace
