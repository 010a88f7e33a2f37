// The simulator's front ends, each behind one small table of functions:
// the window (SDL2, keyboard) and headless (nothing shown, buttons only
// from a script).
#pragma once

#include <stdint.h>

#include <string>

#include "platform/simulated/display.h"
#include "simulator/options.h"

namespace ksim {

struct Frontend {
    const char *name;
    // Gets ready to run the program with this name (the window's title);
    // false, after saying why, when it cannot run here.
    bool (*open)(const Options &options, const std::string &name);
    // The panel shows a new frame (called on the system's thread).
    void (*show)(const sim::Frame &frame);
    // The buttons the user holds now (called on the system's thread).
    uint32_t (*buttons)();
    // The volume changed to this many percent (called on the system's thread).
    void (*volume)(int percent);
    // Runs the program, which never returns: it ends the process by exec
    // or exit. Returns only when the simulator should end while the program
    // still runs (the window was closed), with the exit status.
    int (*run)(void (*program)());
    // Lets go of what a program started by exec must not inherit (called on
    // the system's thread right before an exec; again after that, it does
    // nothing).
    void (*close)();
    // The program is ending: the window goes away at once (called at exit,
    // on the thread that exits; after close, it does nothing).
    void (*close_at_exit)();
};

// The exit status of a run whose window's display went away.
inline constexpr int status_display_gone = 5;

// Called, on whichever thread found it, when the window's display goes away
// (the X server ended or the connection broke): it must end the process and
// never return, and must not touch the window. Without one, the window says
// so and ends the process with status_display_gone.
void set_display_lost_handler(void (*handler)());

extern const Frontend headless_frontend;
extern const Frontend window_frontend;

}  // namespace ksim
