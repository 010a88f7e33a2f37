// The simulated panel: what the layer controller has taken (latched) and the
// image the panel shows, for tests, the simulator's window and its shots.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

namespace sim {

// An RGB image of the panel: 0x00RRGGBB, row-major, top row first.
struct Frame {
    int width = 320;
    int height = 240;
    std::vector<uint32_t> rgb;
};

// What the panel shows now, from the latched layer state, the taken colour
// table and the reserved region's pixels. Layer 0 lies under layer 1; a
// layer is drawn only while its latched control word has the enable bit
// (0x20); where no layer is drawn the panel is black. The latched state is
// copied under the model lock, so any thread may call it; the pixels are
// read as they are now: call it on the system's thread (the frame observer
// is the place) to see a frame the system has finished.
Frame compose();

// Called on the system's thread after layer 1 takes new settings; flip is
// true when the latched page address register was written since the
// previous layer-1 commit (a flip or a rewind). The call is made after the
// access that committed has completed and the model lock is released, so
// it may use the whole control surface (compose(), latched(), registers).
// Reset clears it.
void set_frame_observer(std::function<void(bool flip)> observer);

// A layer-controller register as the controller last took it (0 for the
// palette port and offsets that are not latched).
uint32_t latched(uint32_t offset);

// The controller's 256-colour table as taken at layer 1's last commit, RGB565
// (a copy).
std::vector<uint16_t> taken_palette();

// How the panel widens an RGB565 colour: each channel's top bits repeated
// into its low bits, so 0x0000 is black and 0xFFFF white.
uint32_t rgb888_from_565(uint16_t colour);

}  // namespace sim
