// The handheld's buttons, read straight from the two active-low GPIO input
// registers, and the volume: the volume buttons act on the mixer's PCM level
// at every read, with the level never set above 80.
#include <sys/soundcard.h>

#include "device/wiz.h"
#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/sys.h"

namespace {

enum {
    VOLUME_MAX = 100,
    LEVEL_CEILING = 80,     // the mixer level of 100 %
    SETTLE_TICKS = 150,     // between two button reads of a wait
};

static_assert(SOUND_MIXER_WRITE_PCM == 0xC0044D04, "the OSS PCM volume request");

int clamp_percent(int value) { return value < 0 ? 0 : value > VOLUME_MAX ? VOLUME_MAX : value; }

int level_of(int percent) { return percent * LEVEL_CEILING / VOLUME_MAX; }

int write_mixer(int left_level, int right_level)
{
    int value = left_level | right_level << 8;
    return sys_ioctl(wiz_fds[WIZ_FD_MIXER], SOUND_MIXER_WRITE_PCM, &value);
}

// One volume step per read while a volume button is held; both together
// restore full volume. The setting never drops below 1, but the step that
// would reach 0 still silences the mixer.
void apply_volume_buttons(uint32_t word)
{
    bool up = word & WIZ_BUTTON_VOLUP;
    bool down = word & WIZ_BUTTON_VOLDOWN;
    if (up && down) {
        wiz_volume = VOLUME_MAX;
        write_mixer(level_of(VOLUME_MAX), level_of(VOLUME_MAX));
        return;
    }
    if (!up && !down)
        return;
    int v = clamp_percent(wiz_volume + (up ? 1 : -1));
    if (v > 0)
        wiz_volume = v;
    write_mixer(level_of(v), level_of(v));
}

// The pause between two button reads.
void settle(void) { wiz_delay_ticks(SETTLE_TICKS); }

}  // namespace

uint32_t wiz_buttons(int index)
{
    if (index != 0)
        return 0;
    // The high register first: reading it samples the inputs.
    uint32_t high = reg_read16(wiz_registers, GPIO_INPUT_HIGH);
    uint32_t low = reg_read16(wiz_registers, GPIO_INPUT_LOW);
    uint32_t word = ~(low | high << 16);
    apply_volume_buttons(word);
    return word;
}

uint32_t wiz_wait_press(int index)
{
    // No other index has buttons, so no press could ever end the wait.
    if (index != 0)
        return 0;
    while (wiz_buttons(index) & WIZ_BUTTONS_ANY)
        settle();
    for (;;) {
        uint32_t word = wiz_buttons(index) & WIZ_BUTTONS_ANY;
        if (word != 0)
            return word;
        settle();
    }
}

int wiz_mixer_volume(int left, int right)
{
    left = clamp_percent(left);
    right = clamp_percent(right);
    if (right > 0)
        wiz_volume = right;
    return write_mixer(level_of(left), level_of(right));
}
