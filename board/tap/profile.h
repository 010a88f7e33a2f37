/* The bus tap's profile (plugin argument profile=PATH): the ARM instructions
 * the program executes, per translated block and per call edge, frame by
 * frame. A frame is the time between two flips; the board counts the flips
 * in the mailbox's frame word, which the profile reads at every block.
 *
 * Each vCPU (the program's threads) keeps a running instruction total and a
 * shadow call stack: a block that ends in a call (BL, BLX) pushes its return
 * address, the next block run on that vCPU is the callee's entry, and a block
 * that starts at a pushed return address pops back to it (any deeper calls
 * with it). A call's inclusive instructions are counted in the frames they
 * ran in; the call itself in the frame it was made in.
 *
 * The records go to PATH as text (board/profile.cpp reads them):
 *   korvalen-profile 1
 *   frame F
 *   b PC INSNS BYTES COUNT              a block and how often it ran in F
 *   c SITE CALLEE COUNT INCLUSIVE       calls from the instruction at SITE
 *                                       to CALLEE made in F, and the
 *                                       instructions of any call run in F
 * Numbers in hex with 0x for addresses, decimal for the rest. The file is
 * written whole at every dump: at exit, before an execve replaces the
 * process, and before the board ends the program. */
#ifndef BOARD_TAP_PROFILE_H
#define BOARD_TAP_PROFILE_H

#include <stdint.h>

#include "board/tap/qemu_plugin_api.h"

namespace tap_profile {

// Starts the profile; false (after saying why on standard error) when PATH
// cannot be written. The frame word is the board's, read as the program runs.
bool start(qemu_plugin_id_t id, const char *path, const uint32_t *frame);

bool enabled();

// At every translation: the block's exec callback, when profiling.
void on_translate(struct qemu_plugin_tb *tb);

// Writes everything counted so far to PATH (again), keeping the counts.
void dump();

}  // namespace tap_profile

#endif
