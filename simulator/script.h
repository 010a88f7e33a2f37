// Button scripts: what a user would do, one step a line.
//
//   press NAME[+NAME...]   one clean press and release of these buttons
//   wait SECONDS           all buttons released for this long
//   shot FILE              save the frame shown at that moment as a PNG
//   # comment, blank lines
//
// The player turns the steps into what the launcher sees at its button reads
// and flips: the buttons of a press go down at the first button read after
// the launcher has seen all buttons released since the previous step, and
// come up at the next flip, which ends the step. A wait starts at the first
// button read that reaches it and ends at the first read at least its length
// later on the handheld's clock; until then every read sees all buttons
// released (a user looking at the screen). Shots run as soon as they are
// reached: at the launcher's first button read, or when the step before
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
    enum Kind { press, shot, wait } kind;
    uint32_t buttons;  // press: the button word held
    std::string file;  // shot: where the PNG goes
    int line;          // in the script, for messages
    uint32_t ticks = 0;  // wait: its length in clock ticks (microseconds)
};

// The longest wait a script may ask for, in seconds.
inline constexpr int max_wait_seconds = 600;

// Reads a whole script. On a bad line, returns false and sets error to
// "LINE: what is wrong". Relative shot files are kept as written.
bool parse_script(std::istream &in, std::vector<Step> &steps, std::string &error);

class ScriptPlayer {
public:
    using ShotHook = std::function<void(const Step &)>;
    // Called at a read inside a wait with the ticks still to wait, so that
    // the caller can let that time pass (a virtual clock moves only when
    // told to).
    using IdleHook = std::function<void(uint32_t remaining)>;

    ScriptPlayer(std::vector<Step> steps, ShotHook shot, IdleHook idle = nullptr);

    // At every button read, with the clock's ticks now: the button word the
    // launcher sees, or nothing once the script has run out (the launcher is
    // waiting for input that the script no longer gives).
    std::optional<uint32_t> on_button_read(uint32_t now);

    // What on_button_read(now) would return, without running shots, idle
    // hooks or anything else: for a caller that must present the word before
    // the read (the board, whose GPIO levels stand in memory).
    std::optional<uint32_t> next_word(uint32_t now) const;

    // At every flip: ends a press whose buttons are down.
    void on_flip();

    bool ran_out() const { return state_.next == steps_.size(); }

private:
    enum Phase { awaiting_release, armed, held };

    // Where the player stands; a read moves it on.
    struct State {
        size_t next = 0;
        bool started = false;
        Phase phase = awaiting_release;
        bool waiting = false;
        uint32_t wait_start = 0;
    };

    // A read at now: moves state on and gives the word; shot and idle (either
    // may be null) are called as the read reaches shots and waits.
    std::optional<uint32_t> read(State &state, uint32_t now, const ShotHook *shot, const IdleHook *idle) const;
    void run_shots(State &state, const ShotHook *shot) const;

    std::vector<Step> steps_;
    ShotHook shot_;
    IdleHook idle_;
    State state_;
};

}  // namespace ksim
