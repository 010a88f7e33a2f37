// The board's --wav: what the program wrote to the sandbox's /dev/dsp
// stand-in, saved as a WAV file at the format, rate and channels it set (as
// the bus tap's sound device answered them, in the mailbox), as korvalen-sim
// --wav saves what its simulated device played. (Check the file's name before
// the run with ksim::check_output_file, as korvalen-sim does.)
#pragma once

#include <string>

struct board_mailbox;

namespace board {

// After the run: the bytes in the stand-in whose descriptor is dsp_fd (open
// for reading; read from its start, its offset left alone), at the settings
// in the mailbox (the handheld's power-on ones where the tap answered no
// request), as a WAV file at path. False, with the reason, otherwise.
bool save_wav(int dsp_fd, const board_mailbox &mailbox, const std::string &path, std::string &error);

}  // namespace board
