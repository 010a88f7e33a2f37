// Button scripts: what a user would do, one step a line.
//
//   press NAME[+NAME...]   one clean press and release of these buttons
//   shot FILE              save the frame shown at that moment as a PNG
//   # comment, blank lines
//
// The player turns the steps into what the launcher sees at its button reads
// and flips: the buttons of a press go down at the first button read after
// the launcher has seen all buttons released since the previous step, and
// come up at the next flip, which ends the step. Shots run as soon as they
// are reached: at the launcher's first button read, or when the press before
// them ends.
#pragma once

#include <stdint.h>

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace ksim {

struct Step {
    enum Kind { press, shot } kind;
    uint32_t buttons;  // press: the button word held
    std::string file;  // shot: where the PNG goes
    int line;          // in the script, for messages
};

// Reads a whole script. On a bad line, returns false and sets error to
// "LINE: what is wrong". Relative shot files are kept as written.
bool parse_script(std::istream &in, std::vector<Step> &steps, std::string &error);

class ScriptPlayer {
public:
    using ShotHook = std::function<void(const Step &)>;

    ScriptPlayer(std::vector<Step> steps, ShotHook shot);

    // At every button read: the button word the launcher sees, or nothing
    // once the script has run out (the launcher is waiting for input that
    // the script no longer gives).
    std::optional<uint32_t> on_button_read();

    // At every flip: ends a press whose buttons are down.
    void on_flip();

    bool ran_out() const { return next_ == steps_.size(); }

private:
    enum Phase { awaiting_release, armed, held };

    void run_shots();

    std::vector<Step> steps_;
    ShotHook shot_;
    size_t next_ = 0;
    bool started_ = false;
    Phase phase_ = awaiting_release;
};

}  // namespace ksim
