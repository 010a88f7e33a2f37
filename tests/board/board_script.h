// The board's button script: the simulator's script language and its press
// semantics, with one thing the simulator does not need: the word the next
// button read will see is known before the read, because on the board the
// levels must stand in the GPIO registers before the program reads them.
//
// A press: the buttons go down at the first button read after the program
// has seen all buttons released since the previous step, and come up at the
// next flip, which ends the step. Shots run when they are reached: at the
// first button read, or when the press before them ends.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include "simulator/script.h"

namespace board {

class ScriptPlayer {
public:
    using ShotHook = std::function<void(const ksim::Step &)>;

    ScriptPlayer(std::vector<ksim::Step> steps, ShotHook shot);

    // The word the next button read sees, or nothing when the script will
    // have run out by then.
    std::optional<uint32_t> next_word() const;

    // A button read has happened; returns the word it saw (what next_word
    // said before it), or nothing when the script had run out.
    std::optional<uint32_t> on_button_read();

    // A flip: ends a press whose buttons are down.
    void on_flip();

private:
    enum Phase { awaiting_release, armed, held };

    size_t first_press() const;
    void run_shots();

    std::vector<ksim::Step> steps_;
    ShotHook shot_;
    size_t next_ = 0;
    bool started_ = false;
    Phase phase_ = awaiting_release;
};

}  // namespace board
