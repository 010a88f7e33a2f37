// The board's part of the SoC, played on the shared memory file: the power-on
// register values (the simulated handheld's, or those of a register file
// that it powers on with too, so that what the launcher saves and restores
// matches), the update bits that the clock unit and the memory controller
// clear, the display controller's frame flag, the GPIO input levels, and the
// layer controller's latches, colour table and panel picture. Faked as in
// the simulated handheld: settings are taken at the commit, not at the next
// frame; memory outside the reserved region shows black; layer 1 lies over
// layer 0 without blending.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "board/picture.h"

namespace board {

class Soc {
public:
    // The register window (0x20000 bytes at physical 0xC0000000) and the
    // reserved region (0x1600000 bytes at physical 0x2A00000) of the file.
    Soc(uint8_t *window, const uint8_t *region) : window_(window), region_(region) {}

    // Power-on: every register the model knows, as the model powers on with
    // these values (none: its own), with these buttons held.
    void power_on(const std::vector<sim::RegisterValue> &values, uint32_t buttons);

    // The active-low levels of the buttons in the button word.
    void set_buttons(uint32_t word);

    // At every event the tap posts, while the program waits (so that no
    // register changes under a store the tap reads back): raise the frame
    // flag if a frame of a 60 Hz panel has passed (wall time; monotonic
    // nanoseconds given). A wait for the flag reads the status, which the
    // tap posts.
    void poll(uint64_t now_ns);

    // A store the tap reported (the program waits meanwhile). An update bit
    // set is taken at once. True when it was a layer-1 commit after a write
    // of layer 1's page address: a flip or a rewind, which shows a page.
    bool on_store(uint32_t offset);

    // What the panel shows now.
    Picture picture() const;

    uint32_t read32(uint32_t offset) const;
    uint16_t read16(uint32_t offset) const;

private:
    void write32(uint32_t offset, uint32_t value);
    void write16(uint32_t offset, uint16_t value);
    void take(const uint32_t *offsets, int count);
    uint32_t latched(uint32_t offset) const { return latched_[(offset - MLC_BASE) / 4]; }

    uint8_t *window_;
    const uint8_t *region_;
    std::array<uint32_t, MLC_SIZE / 4> latched_{};   // layer controller, by (offset - MLC_BASE) / 4
    std::array<uint16_t, 256> pending_{};     // palette port writes since power-on
    std::array<uint16_t, 256> taken_{};       // the colour table taken at layer 1's commit
    bool address_written_ = false;            // layer 1's page address, since its last commit
    bool frame_flag_ = false;
    uint64_t last_frame_ns_ = 0;
};

}  // namespace board
