// The tap's answers for the sound device stand-ins, and the listener the
// heap limit fails its calls through (heap_limit.h). On the board /dev/dsp
// and /dev/mixer are regular files, which refuse every OSS request; qemu passes
// the program's OSS requests to the host with their own numbers, so a
// seccomp filter of the tap's sends those ioctl calls to a listener thread
// of the tap, which answers them for the stand-ins as the simulated handheld
// does (board/tap/sound_device.h) and lets every other one through. The
// settings in force go to the mailbox for the board's WAV.
//
// Faked: the listener answers only SNDCTL_DSP_SETFMT, SNDCTL_DSP_STEREO,
// SNDCTL_DSP_SPEED, SNDCTL_DSP_SYNC and SOUND_MIXER_WRITE_PCM; other requests
// reach the regular files, which refuse them. The frame buffer's orientation
// request never reaches the host: qemu refuses it itself (ENOSYS), as it
// knows no such request.
#pragma once

#include <stdint.h>

struct board_mailbox;

namespace board_tap {

// Starts answering for the stand-ins at dsp_path and mixer_path (regular
// files only: a real device is never answered for), and with hold_heap
// failing the host memory calls that the heap limit marks (heap_limit.h).
// Called once, before the program starts, on the thread that will run it:
// the filter holds for that thread and every thread and process it starts.
// Where the kernel offers no listener it says why, once, and the stand-ins
// refuse every request as before, and the heap is not held. The mailbox
// says which (enum board_sound, enum board_heap). True when the stand-ins
// are answered for.
bool sound_start(board_mailbox *mailbox, const char *dsp_path, const char *mixer_path, bool hold_heap = false);

// The tap's hooks for the program's write calls: at the call, with its
// descriptor, and at its return, with the result, on the same thread.
void sound_write_begins(int32_t fd);
void sound_write_ends(int64_t result);

}  // namespace board_tap
