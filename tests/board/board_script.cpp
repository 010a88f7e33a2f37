#include "tests/board/board_script.h"

namespace board {

ScriptPlayer::ScriptPlayer(std::vector<ksim::Step> steps, ShotHook shot)
    : steps_(std::move(steps)), shot_(std::move(shot))
{
}

// The step the next read acts on: shots before it have not run yet when the
// first read is still to come.
size_t ScriptPlayer::first_press() const
{
    size_t i = next_;
    if (!started_)
        while (i < steps_.size() && steps_[i].kind == ksim::Step::shot)
            i++;
    return i;
}

std::optional<uint32_t> ScriptPlayer::next_word() const
{
    size_t i = first_press();
    if (i == steps_.size())
        return std::nullopt;
    return phase_ == awaiting_release ? 0 : steps_[i].buttons;
}

void ScriptPlayer::run_shots()
{
    while (next_ < steps_.size() && steps_[next_].kind == ksim::Step::shot)
        shot_(steps_[next_++]);
}

std::optional<uint32_t> ScriptPlayer::on_button_read()
{
    std::optional<uint32_t> word = next_word();
    if (!started_) {
        started_ = true;
        run_shots();
    }
    if (!word)
        return std::nullopt;
    if (phase_ == awaiting_release)
        phase_ = armed;              // this read showed all buttons released
    else
        phase_ = held;
    return word;
}

void ScriptPlayer::on_flip()
{
    if (next_ == steps_.size() || phase_ != held)
        return;
    next_++;
    phase_ = awaiting_release;
    run_shots();
}

}  // namespace board
