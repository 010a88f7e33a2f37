// GPIO inputs. The two 16-bit input registers present the button word held
// now (set_buttons, or the button source at every read) as active-low levels.
// A button read is a read of the high register, which samples the buttons;
// the low register answers from the same sample, so one read of the two
// halves never tears a press. The lines that carry no button read a fixed
// pattern of highs and lows, so that callers can show they mask them away.
// Writes to the inputs are guest errors. The button source is asked by the
// core before it takes the model lock, and its word handed in with the read.
#include "platform/buttons.h"
#include "platform/regs.h"
#include "platform/simulated/misuse.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"

namespace sim {
namespace {

// GPIO_INPUT_LOW   0xA058  16  button word bits 0-15, active low
// GPIO_INPUT_HIGH  0xA098  16  button word bits 16-31, active low

// Levels of the lines without a button: alternate highs and lows.
const uint32_t idle_lines = 0x55555555u & ~WIZ_BUTTONS_ANY;

struct Gpio {
    uint32_t held = 0;                  // set_buttons
    uint32_t sample = 0;                // the word the last button read took
    std::function<uint32_t()> source;   // asked at every button read, when set
    bool raw = false;                   // the levels below, as they stand
    uint32_t raw_levels = 0;
    bool driven = false;                // any of the three below called since reset
};

Gpio gpio;

int width(uint32_t offset)
{
    return offset == GPIO_INPUT_LOW || offset == GPIO_INPUT_HIGH ? 16 : 0;
}

uint32_t levels(uint32_t word)
{
    return (~word & WIZ_BUTTONS_ANY) | idle_lines;
}

uint32_t read(uint32_t offset, int, Call &call)
{
    if (gpio.raw)
        return (offset == GPIO_INPUT_HIGH ? gpio.raw_levels >> 16 : gpio.raw_levels) & 0xFFFF;
    if (offset == GPIO_INPUT_HIGH) {
        gpio.sample = call.buttons ? *call.buttons : gpio.held;
        return levels(gpio.sample) >> 16 & 0xFFFF;
    }
    return levels(gpio.sample) & 0xFFFF;
}

// Input registers take no writes.
void write(uint32_t offset, uint32_t, int w, Call &)
{
    register_guest_error(true, w, offset, ": gpio register is read-only");
}

void reset_block() { gpio = Gpio{}; }

}  // namespace

const Block gpio_block = {"gpio", GPIO_BASE, GPIO_BASE + GPIO_SIZE - 1, width, read, write, reset_block};

bool gpio_samples(uint32_t offset) { return offset == GPIO_INPUT_HIGH; }

std::function<uint32_t()> gpio_source() { return gpio.raw ? nullptr : gpio.source; }

bool buttons_driven()
{
    ModelLock lock;
    return gpio.driven;
}

void set_buttons(uint32_t word)
{
    ModelLock lock;
    gpio.held = word;
    gpio.driven = true;
    gpio.raw = false;
}

void set_button_source(std::function<uint32_t()> callback)
{
    ModelLock lock;
    gpio.source = std::move(callback);
    gpio.driven = true;
    gpio.raw = false;
}

void set_input_levels(uint16_t low, uint16_t high)
{
    ModelLock lock;
    gpio.raw = true;
    gpio.driven = true;
    gpio.raw_levels = (uint32_t)high << 16 | low;
}

}  // namespace sim
