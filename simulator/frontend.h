// The simulator's front ends, each behind one small table of functions:
// the window (SDL2, keyboard) and headless (nothing shown, buttons only
// from a script).
#pragma once

#include <stdint.h>

#include "platform/simulated/display.h"
#include "simulator/options.h"

namespace ksim {

struct Frontend {
    const char *name;
    // Gets ready to run; false, after saying why, when it cannot run here.
    bool (*open)(const Options &options);
    // The panel shows a new frame (called on the system's thread).
    void (*show)(const sim::Frame &frame);
    // The buttons the user holds now (called on the system's thread).
    uint32_t (*buttons)();
    // The volume changed to this many percent (called on the system's thread).
    void (*volume)(int percent);
    // Runs the launcher. Returns only when the simulator should end, with
    // its exit status; the launcher itself ends the process by exec or exit.
    int (*run)(void (*launcher)());
    // Lets go of what a program started by exec must not inherit (called on
    // the system's thread right before the exec).
    void (*close)();
};

extern const Frontend headless_frontend;
extern const Frontend window_frontend;

}  // namespace ksim
