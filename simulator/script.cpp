/*
 * Parses a button script into steps and then plays those steps back as answers to button reads.
 * Each line becomes at most one step, and parsing stops at the first bad line. Playback is a small
 * state machine moved on from two sides: a button read starts the script, times its waits and puts
 * a press down, while a flip ends a press that a read has already shown. Shots take no read of
 * their own; they are run whenever the step before them is done. The look-ahead goes through the
 * same read code on a copy of the state, so its answer can't drift from the real one.
 */
#include "simulator/script.h"

#include <math.h>
#include <stdlib.h>

#include "platform/simulated/sim.h"
#include "simulator/buttons.h"

namespace ksim {
namespace {

std::string trim(const std::string &text)
{
    // The carriage return is here because getline removes only the newline, so a script with CRLF
    // line ends still parses.
    const char *space = " \t\r";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool parse_buttons(const std::string &names, uint32_t &word, std::string &error)
{
    word = 0;
    size_t start = 0;
    for (;;) {
        size_t plus = names.find('+', start);
        std::string name = names.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        uint32_t bit = button_bit(name);
        // A zero bit stands for an unknown name, and also catches the empty name left by "a+" or
        // "a++b". Naming a button twice is harmless, as the bits are ORed.
        if (bit == 0) {
            error = name.empty() ? "empty button name in \"" + names + "\""
                                 : "unknown button \"" + name + "\" (buttons: up down left right l r a b x y select menu volup voldown)";
            return false;
        }
        word |= bit;
        if (plus == std::string::npos)
            return true;
        start = plus + 1;
    }
}

bool parse_seconds(const std::string &text, uint32_t &ticks, std::string &error)
{
    char *end = nullptr;
    double seconds = strtod(text.c_str(), &end);
    // Digits and a decimal point only: no signs, exponents, hex or "inf".
    bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    // The end check still matters for plain text: "1.2.3" has only allowed characters, but strtod
    // stops at the second point.
    if (!plain || *end != '\0' || !(seconds > 0) || seconds > max_wait_seconds) {
        error = "wait needs a number of seconds above 0 and at most " + std::to_string(max_wait_seconds) +
                ", e.g. wait 1.5";
        return false;
    }
    // The limit checked above keeps this in range: 600 s is 600,000,000 ticks, which fits in 32
    // bits.
    ticks = (uint32_t)llround(seconds * 1e6);
    // A tiny wait such as 0.0000001 rounds to 0 ticks; it is kept as a wait of one tick.
    if (ticks == 0)
        ticks = 1;
    return true;
}

bool parse_line(const std::string &raw, int number, std::vector<Step> &steps, std::string &error)
{
    // Said before anything else: a name cut at the NUL would read as if a
    // valid name were refused.
    error = sim::nul_in_line(raw);
    if (!error.empty())
        return false;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
        return true;
    size_t gap = line.find_first_of(" \t");
    std::string command = line.substr(0, gap);
    // Only the first gap splits the line, so a shot's file name may contain spaces.
    std::string argument = gap == std::string::npos ? "" : trim(line.substr(gap));
    if (command == "press") {
        if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) {
            error = "press needs one argument: NAME[+NAME...]";
            return false;
        }
        uint32_t word;
        if (!parse_buttons(argument, word, error))
            return false;
        steps.push_back({Step::press, word, "", number});
        return true;
    }
    if (command == "wait") {
        uint32_t ticks = 0;
        if (!parse_seconds(argument, ticks, error))
            return false;
        Step step{Step::wait, 0, "", number};
        step.ticks = ticks;
        steps.push_back(step);
        return true;
    }
    if (command == "shot") {
        if (argument.empty()) {
            error = "shot needs a file name";
            return false;
        }
        steps.push_back({Step::shot, 0, argument, number});
        return true;
    }
    error = "unknown command \"" + command + "\" (expected press, wait or shot)";
    return false;
}

}  // namespace

bool parse_script(std::istream &in, std::vector<Step> &steps, std::string &error)
{
    // On failure the steps of the lines before the bad one stay in the vector.
    steps.clear();
    std::string raw;
    for (int number = 1; std::getline(in, raw); number++) {
        std::string why;
        if (!parse_line(raw, number, steps, why)) {
            error = std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

ScriptPlayer::ScriptPlayer(std::vector<Step> steps, ShotHook shot, IdleHook idle)
    : steps_(std::move(steps)), shot_(std::move(shot)), idle_(std::move(idle))
{
}

void ScriptPlayer::run_shots(State &state, const ShotHook *shot) const
{
    while (state.next < steps_.size() && steps_[state.next].kind == Step::shot) {
        if (shot != nullptr && *shot)
            (*shot)(steps_[state.next]);
        // Moves on even without a hook, so that a look-ahead passes shots exactly as a real read
        // does.
        state.next++;
    }
}

std::optional<uint32_t> ScriptPlayer::read(State &state, uint32_t now, const ShotHook *shot,
                                           const IdleHook *idle) const
{
    if (!state.started) {
        state.started = true;
        run_shots(state, shot);
    }
    while (state.next < steps_.size() && steps_[state.next].kind == Step::wait) {
        if (!state.waiting) {
            state.waiting = true;
            state.wait_start = now;
        }
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ticks.
        uint32_t elapsed = now - state.wait_start;
        if (elapsed < steps_[state.next].ticks) {
            if (idle != nullptr && *idle)
                (*idle)(steps_[state.next].ticks - elapsed);
            return 0;
        }
        state.waiting = false;
        // A wait that follows directly starts at this same read, with the same now.
        state.next++;
        run_shots(state, shot);
    }
    if (state.next == steps_.size())
        return std::nullopt;
    // Shots and waits are used up by now, so the step is a press. For "press a" twice the reads
    // give 0, a, then after a flip 0, a again: the released read keeps the two presses apart.
    switch (state.phase) {
    case awaiting_release:
        // This read shows the launcher all buttons released.
        state.phase = armed;
        return 0;
    case armed:
        state.phase = held;
        return steps_[state.next].buttons;
    case held:
        break;
    }
    return steps_[state.next].buttons;
}

std::optional<uint32_t> ScriptPlayer::on_button_read(uint32_t now) { return read(state_, now, &shot_, &idle_); }

std::optional<uint32_t> ScriptPlayer::next_word(uint32_t now) const
{
    State ahead = state_;
    return read(ahead, now, nullptr, nullptr);
}

void ScriptPlayer::on_flip()
{
    // A flip before any read has returned the buttons must not end the press, or the program would
    // never see it.
    if (ran_out() || state_.phase != held)
        return;
    state_.next++;
    state_.phase = awaiting_release;
    run_shots(state_, &shot_);
}

}  // namespace ksim
