// Recording the frames the panel shows as an animated GIF (giflib): each
// frame stays up as long as the panel showed it, on the handheld's clock.
// Each frame has a colour table of its own colours (the panel shows one
// 8-bit layer, so at most 256) and stores only the box that changed.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/simulated/display.h"

struct GifFileType;

namespace ksim {

class GifRecorder {
public:
    // How long the last frame stays up: the run ended while it was shown.
    static constexpr int last_frame_centiseconds = 300;

    GifRecorder() = default;
    GifRecorder(const GifRecorder &) = delete;
    GifRecorder &operator=(const GifRecorder &) = delete;
    ~GifRecorder();

    // Creates the file. False with a reason in error.
    bool open(const std::string &path, std::string &error);
    bool is_open() const { return gif_ != nullptr; }

    // The panel shows frame from ticks on (the clock's microseconds). A
    // frame is written once the next one arrives, when its time is known;
    // one that was up for less than a centisecond is left out.
    bool add(const sim::Frame &frame, uint32_t ticks, std::string &error);

    // Writes the frame still up, held last_frame_centiseconds, and closes
    // the file. False with a reason in error.
    bool finish(std::string &error);

    int frames_written() const { return frames_written_; }

private:
    bool write_pending(int centiseconds, std::string &error);
    bool fail(const char *what, int code, std::string &error);

    GifFileType *gif_ = nullptr;
    std::vector<uint32_t> pending_;   // the frame still up
    std::vector<uint32_t> written_;   // what the GIF shows so far
    bool have_pending_ = false;
    uint32_t pending_since_ = 0;      // clock ticks
    uint64_t pending_start_ = 0;      // microseconds since the first frame
    uint64_t written_centiseconds_ = 0;
    int frames_written_ = 0;
};

// The GIF delay, in centiseconds, of a frame that went down `end`
// microseconds after the first frame came up, when the frames before it
// were given `written` centiseconds in all: rounded on the whole run's
// time, so that rounding errors never add up.
int gif_delay(uint64_t end, uint64_t written);

}  // namespace ksim
