// The headless front end: no window, no keyboard. The program runs on the
// main thread; the script gives every button and the shots save the frames.
#include "simulator/frontend.h"
#include "simulator/say.h"

namespace ksim {
namespace {

bool open(const Options &, const std::string &) { return true; }
void show(const sim::Frame &) {}
uint32_t buttons() { return 0; }
void volume(int percent) { say("volume %d %%", percent); }

int run(void (*program)())
{
    program();
    return 1;  // not reached: the program ends the process
}

void close() {}

}  // namespace

const Frontend headless_frontend = {"headless", open, show, buttons, volume, run, close, close};

}  // namespace ksim
