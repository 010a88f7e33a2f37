// Buttons and volume: the button word from the two input registers, the
// volume buttons' steps on the mixer, the direct volume setter and the wait
// for a fresh press.
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <vector>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/sys.h"
#include "tests/support/fresh_handheld.h"

namespace {

const unsigned long MIXER_WRITE_PCM = 0xC0044D04;

class Buttons : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        wiz_registers = sim::map_window();
        wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
        ASSERT_GE(wiz_fds[WIZ_FD_MIXER], 0);
        wiz_volume = 100;
        sim::clear_log();
    }

    void TearDown() override
    {
        sys_close(wiz_fds[WIZ_FD_MIXER]);
        FreshHandheld::TearDown();
    }

    // The values the mixer was given, in order.
    static std::vector<int32_t> mixer_values()
    {
        std::vector<int32_t> values;
        for (const sim::Request &r : sim::requests()) {
            EXPECT_EQ(r.device, "/dev/mixer");
            EXPECT_EQ(r.request, MIXER_WRITE_PCM);
            if (r.words.size() == 1)
                values.push_back(r.words[0]);
            else
                ADD_FAILURE() << "mixer request with " << r.words.size() << " words";
        }
        return values;
    }

    // The two register reads of the last button read, as (low, high).
    static std::pair<uint32_t, uint32_t> last_register_values()
    {
        const std::vector<sim::Access> &log = sim::access_log();
        EXPECT_GE(log.size(), 2u);
        const sim::Access &high = log[log.size() - 2];
        const sim::Access &low = log[log.size() - 1];
        EXPECT_EQ(high.offset, GPIO_INPUT_HIGH);
        EXPECT_EQ(low.offset, GPIO_INPUT_LOW);
        return {low.value, high.value};
    }
};

TEST_F(Buttons, ReadsTheHighRegisterThenTheLowOneOnce)
{
    sim::set_buttons(WIZ_BUTTON_UP | WIZ_BUTTON_R);
    wiz_buttons(0);
    const std::vector<sim::Access> &log = sim::access_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[0].width, 16);
    EXPECT_EQ(log[0].offset, GPIO_INPUT_HIGH);
    EXPECT_FALSE(log[1].write);
    EXPECT_EQ(log[1].width, 16);
    EXPECT_EQ(log[1].offset, GPIO_INPUT_LOW);
    EXPECT_TRUE(sim::requests().empty());
}

// The word is the complement of low | high << 16, all 32 bits of it: within
// the mask it is the buttons held, outside it the inverted idle lines.
TEST_F(Buttons, WordIsTheComplementOfTheRegisters)
{
    const uint32_t words[] = {
        0,
        WIZ_BUTTON_UP | WIZ_BUTTON_R,  // registers ..BF / ..FB: 0x40040
        WIZ_BUTTON_DOWN | WIZ_BUTTON_L,
        0x10000 | 0x20000,
        WIZ_BUTTONS_CONFIRM,
        WIZ_BUTTONS_BACK,
        WIZ_BUTTONS_ANY & ~(WIZ_BUTTON_VOLUP | WIZ_BUTTON_VOLDOWN),
    };
    for (uint32_t held : words) {
        sim::set_buttons(held);
        uint32_t word = wiz_buttons(0);
        std::pair<uint32_t, uint32_t> regs = last_register_values();
        EXPECT_EQ(word, ~(regs.first | regs.second << 16)) << std::hex << held;
        EXPECT_EQ(word & WIZ_BUTTONS_ANY, held) << std::hex << held;
    }
}

TEST_F(Buttons, WordsFromLiteralRegisterLevels)
{
    struct Case {
        uint16_t low, high;
        uint32_t word;
    } cases[] = {
        {0xFFFF, 0xFFFF, 0},
        {0xFFBF, 0xFFFB, 0x40040},           // R and Up
        {0x0000, 0xFFFF, 0x0000FFFF},        // every low line, unmasked
        {0xF7FF, 0x7FFF, 0x80000800},        // volume down and a line outside the mask
    };
    for (const Case &c : cases) {
        sim::set_input_levels(c.low, c.high);
        wiz_volume = 50;
        EXPECT_EQ(wiz_buttons(0), c.word) << std::hex << c.low << " " << c.high;
    }
}

TEST_F(Buttons, UpAndRFromTheirRegisterBits)
{
    sim::set_buttons(WIZ_BUTTON_UP | WIZ_BUTTON_R);
    uint32_t word = wiz_buttons(0);
    std::pair<uint32_t, uint32_t> regs = last_register_values();
    // Register bit 6 of the low half and bit 2 of the high half read low,
    // every other button line reads high.
    EXPECT_EQ(regs.first & 0x0FC0, 0x0FC0u & ~0x40u);
    EXPECT_EQ(regs.second & 0x00FF, 0x00FFu & ~0x04u);
    EXPECT_EQ(word & WIZ_BUTTONS_ANY, 0x40040u);
}

// Lines outside the buttons that read low come back set in the word, and
// wiz_wait_press masks them away.
TEST_F(Buttons, IdleLinesComeBackSetAndTheWaitMasksThem)
{
    sim::set_buttons(0);
    uint32_t word = wiz_buttons(0);
    std::pair<uint32_t, uint32_t> regs = last_register_values();
    uint32_t low_lines = ~(regs.first | regs.second << 16) & ~WIZ_BUTTONS_ANY;
    ASSERT_NE(low_lines, 0u) << "the model should hold some idle lines low";
    EXPECT_EQ(word & ~WIZ_BUTTONS_ANY, low_lines);
    EXPECT_EQ(word & WIZ_BUTTONS_ANY, 0u);

    std::vector<uint32_t> script = {0, WIZ_BUTTON_DOWN};
    size_t reads = 0;
    sim::set_button_source([&] { return script[std::min(reads++, script.size() - 1)]; });
    EXPECT_EQ(wiz_wait_press(0), WIZ_BUTTON_DOWN);
}

TEST_F(Buttons, OtherIndexesHaveNoButtons)
{
    sim::set_buttons(WIZ_BUTTON_VOLUP | WIZ_BUTTON_UP);
    wiz_volume = 40;
    EXPECT_EQ(wiz_buttons(1), 0u);
    EXPECT_EQ(wiz_buttons(-1), 0u);
    EXPECT_TRUE(sim::access_log().empty());
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_EQ(wiz_volume, 40);

    // A wait on such an index could never end; it returns 0 at once.
    EXPECT_EQ(wiz_wait_press(1), 0u);
    EXPECT_TRUE(sim::access_log().empty());
}

// ---- Volume ----------------------------------------------------------------

struct VolumeCase {
    int setting;
    uint32_t held;
    int new_setting;
    int32_t mixer;
};

TEST_F(Buttons, VolumeButtonsStepTheSettingAndTheMixer)
{
    const uint32_t up = WIZ_BUTTON_VOLUP, down = WIZ_BUTTON_VOLDOWN;
    const VolumeCase cases[] = {
        {100, up, 100, 0x5050},       // at the top: stays, 0x5050 again
        {99, up, 100, 0x5050},
        {50, down, 49, 0x2727},       // 49 * 80 / 100 = 39
        {50, up, 51, 0x2828},         // 51 * 80 / 100 = 40
        {2, down, 1, 0x0000},
        {1, down, 1, 0x0000},         // 0 silences but is not stored
        {1, up, 2, 0x0101},
        {37, up | down, 100, 0x5050}, // both: full volume
        {1, up | down, 100, 0x5050},
        {100, up | down, 100, 0x5050},
        {50, up | WIZ_BUTTON_L, 51, 0x2828},
    };
    for (const VolumeCase &c : cases) {
        sim::reset();
        wiz_registers = sim::map_window();
        wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
        wiz_volume = c.setting;
        sim::set_buttons(c.held);

        uint32_t word = wiz_buttons(0);

        EXPECT_EQ(word & WIZ_BUTTONS_ANY, c.held) << "the word keeps the volume bits";
        EXPECT_EQ(wiz_volume, c.new_setting) << c.setting << " " << std::hex << c.held;
        EXPECT_EQ(mixer_values(), std::vector<int32_t>{c.mixer}) << c.setting << " " << std::hex << c.held;
        sys_close(wiz_fds[WIZ_FD_MIXER]);
    }
    wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
}

TEST_F(Buttons, NoVolumeButtonLeavesTheMixerAlone)
{
    wiz_volume = 63;
    sim::set_buttons(WIZ_BUTTONS_ANY & ~(WIZ_BUTTON_VOLUP | WIZ_BUTTON_VOLDOWN));
    wiz_buttons(0);
    EXPECT_EQ(wiz_volume, 63);
    EXPECT_TRUE(sim::requests().empty());
}

TEST_F(Buttons, VolumeDownAtOneThenUp)
{
    wiz_volume = 1;
    sim::set_buttons(WIZ_BUTTON_VOLDOWN);
    wiz_buttons(0);
    wiz_buttons(0);
    EXPECT_EQ(wiz_volume, 1);
    sim::set_buttons(WIZ_BUTTON_VOLUP);
    wiz_buttons(0);
    EXPECT_EQ(wiz_volume, 2);
    EXPECT_EQ(mixer_values(), (std::vector<int32_t>{0x0000, 0x0000, 0x0101}));
}

// No edge detection: every read while the button is held is one more step.
TEST_F(Buttons, AHeldVolumeButtonStepsOnEveryRead)
{
    wiz_volume = 10;
    sim::set_buttons(WIZ_BUTTON_VOLDOWN);
    for (int i = 0; i < 12; i++)
        wiz_buttons(0);
    EXPECT_EQ(wiz_volume, 1);
    std::vector<int32_t> want;
    for (int v = 9; v >= -2; v--) {
        int level = (v < 0 ? 0 : v) * 80 / 100;
        want.push_back(level | level << 8);
    }
    EXPECT_EQ(mixer_values(), want);
}

TEST_F(Buttons, AFailedMixerRequestChangesTheVolumeAllTheSame)
{
    sys_close(wiz_fds[WIZ_FD_MIXER]);
    sim::set_device_present("/dev/mixer", false);
    wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
    ASSERT_LT(wiz_fds[WIZ_FD_MIXER], 0);

    wiz_volume = 50;
    sim::set_buttons(WIZ_BUTTON_VOLUP);
    EXPECT_EQ(wiz_buttons(0) & WIZ_BUTTONS_ANY, WIZ_BUTTON_VOLUP);
    EXPECT_EQ(wiz_volume, 51);

    EXPECT_EQ(wiz_mixer_volume(20, 30), -1);
    EXPECT_EQ(wiz_volume, 30);
}

struct MixerCase {
    int left, right;
    int32_t mixer;
    int setting;  // after the call, from a setting of 77
};

TEST_F(Buttons, MixerVolumeClampsBothAndStoresTheRight)
{
    const MixerCase cases[] = {
        {100, 50, 0x2850, 50},
        {30, 0, 0x0018, 77},     // 0 is not stored
        {-5, 250, 0x5000, 100},
        {100, 100, 0x5050, 100},
        {0, -3, 0x0000, 77},
        {1, 1, 0x0000, 1},       // 80 / 100 rounds down to 0
        {99, 2, 0x014F, 2},
    };
    for (const MixerCase &c : cases) {
        sim::reset();
        wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
        wiz_volume = 77;

        EXPECT_EQ(wiz_mixer_volume(c.left, c.right), 0);

        EXPECT_EQ(mixer_values(), std::vector<int32_t>{c.mixer}) << c.left << ", " << c.right;
        EXPECT_EQ(wiz_volume, c.setting) << c.left << ", " << c.right;
        sys_close(wiz_fds[WIZ_FD_MIXER]);
    }
    wiz_fds[WIZ_FD_MIXER] = sys_open("/dev/mixer", O_WRONLY);
}

// ---- Waiting for a press ------------------------------------------------------

// Button words handed out one per read, the last one repeated; records the
// clock readings made before each read.
class Script {
public:
    explicit Script(std::vector<uint32_t> words) : words_(std::move(words))
    {
        sim::set_button_source([this] {
            readings.push_back(sim::clock_readings());
            size_t i = std::min(reads++, words_.size() - 1);
            return words_[i];
        });
    }
    ~Script() { sim::set_button_source(nullptr); }

    size_t reads = 0;
    std::vector<uint64_t> readings;

private:
    std::vector<uint32_t> words_;
};

TEST_F(Buttons, WaitNeedsAReleaseBeforeAPress)
{
    Script script({WIZ_BUTTON_DOWN, WIZ_BUTTON_DOWN, WIZ_BUTTON_DOWN, 0, 0, WIZ_BUTTON_R | WIZ_BUTTON_L});
    EXPECT_EQ(wiz_wait_press(0), WIZ_BUTTON_R | WIZ_BUTTON_L);
    EXPECT_EQ(script.reads, 6u);
}

TEST_F(Buttons, WaitReturnsAtOnceForAPressAfterNothingHeld)
{
    Script script({0, WIZ_BUTTON_UP, 0});
    EXPECT_EQ(wiz_wait_press(0), WIZ_BUTTON_UP);
    EXPECT_EQ(script.reads, 2u);
}

TEST_F(Buttons, AVolumeButtonCountsAsAPressAndSteps)
{
    wiz_volume = 60;
    Script script({0, WIZ_BUTTON_VOLDOWN});
    EXPECT_EQ(wiz_wait_press(0), WIZ_BUTTON_VOLDOWN);
    EXPECT_EQ(wiz_volume, 59);
    EXPECT_EQ(mixer_values(), std::vector<int32_t>{0x2F2F});
}

// Between two reads of one phase the wait settles for 150 ticks: with the
// clock advancing 40 per reading, that is a start reading and four more
// (160 >= 150). The release phase hands straight over to the press phase.
TEST_F(Buttons, WaitSettlesOneHundredFiftyTicksBetweenReads)
{
    struct StepCase {
        uint32_t step;
        uint64_t readings_per_settle;
    };
    const StepCase steps[] = {{40, 5}, {1, 151}, {150, 2}, {149, 3}, {75, 3}, {1000, 2}};
    for (const StepCase &s : steps) {
        sim::set_clock(0xFFFFFF00u);  // the settles run across the wrap
        sim::set_clock_auto_step(s.step);
        Script script({WIZ_BUTTON_DOWN, WIZ_BUTTON_DOWN, 0, 0, 0, WIZ_BUTTON_UP});
        uint64_t start = sim::clock_readings();

        EXPECT_EQ(wiz_wait_press(0), WIZ_BUTTON_UP);

        const uint64_t n = s.readings_per_settle;
        ASSERT_EQ(script.readings.size(), 6u);
        std::vector<uint64_t> gaps;
        for (size_t i = 0; i < script.readings.size(); i++)
            gaps.push_back(script.readings[i] - (i == 0 ? start : script.readings[i - 1]));
        EXPECT_EQ(gaps, (std::vector<uint64_t>{0, n, n, 0, n, n})) << "step " << s.step;
        EXPECT_EQ(sim::clock_readings(), script.readings.back()) << "no reading after the press";
    }
}

}  // namespace
