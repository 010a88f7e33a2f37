#include "simulator/gif_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

namespace ksim {
namespace {

const int width = 320;
const int height = 240;
const int max_delay = 65535;  // the field has 16 bits

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

// The smallest box around what changed, or a single pixel when nothing did:
// each flip stays a frame of its own.
Box changed_box(const std::vector<uint32_t> &now, const std::vector<uint32_t> &before)
{
    if (before.size() != now.size())
        return {0, 0, width, height};
    Box box{width, height, 0, 0};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (now[(size_t)y * width + x] != before[(size_t)y * width + x]) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    if (box.right == 0)
        return {0, 0, 1, 1};
    return box;
}

GifColorType gif_colour(uint32_t rgb) { return {(GifByteType)(rgb >> 16), (GifByteType)(rgb >> 8), (GifByteType)rgb}; }

// The box's pixels as indices into a colour table of the box's own colours.
// The panel shows at most 256 colours from one 8-bit layer; a picture with
// more is reduced by giflib's quantiser.
bool index_pixels(const std::vector<uint32_t> &rgb, const Box &box, std::vector<GifPixelType> &pixels,
                  std::vector<GifColorType> &colours)
{
    int w = box.right - box.left, h = box.bottom - box.top;
    pixels.resize((size_t)w * h);
    colours.clear();
    std::unordered_map<uint32_t, GifPixelType> index;
    bool fits = true;
    for (int y = 0; y < h && fits; y++)
        for (int x = 0; x < w; x++) {
            uint32_t colour = rgb[(size_t)(box.top + y) * width + box.left + x] & 0xFFFFFF;
            auto found = index.find(colour);
            if (found == index.end()) {
                if (colours.size() == 256) {
                    fits = false;
                    break;
                }
                found = index.emplace(colour, (GifPixelType)colours.size()).first;
                colours.push_back(gif_colour(colour));
            }
            pixels[(size_t)y * w + x] = found->second;
        }
    if (fits)
        return true;
    std::vector<GifByteType> red(pixels.size()), green(pixels.size()), blue(pixels.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            GifColorType c = gif_colour(rgb[(size_t)(box.top + y) * width + box.left + x]);
            red[(size_t)y * w + x] = c.Red;
            green[(size_t)y * w + x] = c.Green;
            blue[(size_t)y * w + x] = c.Blue;
        }
    int count = 256;
    colours.assign(256, GifColorType{0, 0, 0});
    if (GifQuantizeBuffer(w, h, &count, red.data(), green.data(), blue.data(), pixels.data(), colours.data()) !=
        GIF_OK)
        return false;
    colours.resize(count);
    return true;
}

// giflib's words for an error, and where the system failed a write or the
// close, the system's reason too (giflib's own only guesses at it).
std::string gif_reason(int code, int system_error)
{
    std::string reason = GifErrorString(code) ? GifErrorString(code) : "unknown error";
    if ((code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_DISK_IS_FULL || code == E_GIF_ERR_CLOSE_FAILED) &&
        system_error != 0)
        reason += std::string(": ") + strerror(system_error);
    return reason;
}

}  // namespace

int gif_delay(uint64_t end, uint64_t written)
{
    uint64_t total = (end + 5000) / 10000;  // centiseconds from the first frame to the end of this one
    uint64_t delay = total > written ? total - written : 0;
    return (int)std::min<uint64_t>(delay, max_delay);
}

GifRecorder::~GifRecorder()
{
    if (gif_ != nullptr)
        EGifCloseFile(gif_, nullptr);
}

bool GifRecorder::fail(const char *what, int code, std::string &error)
{
    error = std::string(what) + ": " + gif_reason(code, errno);
    if (gif_ != nullptr)
        EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    return false;
}

bool GifRecorder::open(const std::string &path, std::string &error)
{
    // Made like any other file the simulator writes (giflib's own open
    // would make it readable by its owner only).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::string("cannot create the file: ") + strerror(errno);
        return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    // (On failure giflib may have closed the descriptor already; it is not
    // closed again, which at worst leaks it in a run that ends now.)
    if (gif_ == nullptr)
        return fail("cannot write the GIF", code, error);
    EGifSetGifVersion(gif_, true);
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) != GIF_OK)
        return fail("cannot write the GIF", gif_->Error, error);
    // Loop forever (the application extension every viewer knows).
    const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK)
        return fail("cannot write the GIF", gif_->Error, error);
    return true;
}

bool GifRecorder::write_pending(int centiseconds, std::string &error)
{
    Box box = changed_box(pending_, written_);
    std::vector<GifPixelType> pixels;
    std::vector<GifColorType> colours;
    if (!index_pixels(pending_, box, pixels, colours)) {
        error = "cannot reduce a frame to 256 colours";
        return false;
    }
    // A colour table has a power of two entries, at least two.
    int bits = GifBitSize(std::max<int>((int)colours.size(), 2));
    colours.resize((size_t)1 << bits, GifColorType{0, 0, 0});
    ColorMapObject *map = GifMakeMapObject((int)colours.size(), colours.data());
    if (map == nullptr) {
        error = "out of memory";
        return false;
    }
    // Each frame is drawn over the one before (only what changed is stored).
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = centiseconds;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    int w = box.right - box.left, h = box.bottom - box.top;
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) == GIF_OK &&
              EGifPutImageDesc(gif_, box.left, box.top, w, h, false, map) == GIF_OK;
    GifFreeMapObject(map);
    for (int y = 0; ok && y < h; y++)
        ok = EGifPutLine(gif_, &pixels[(size_t)y * w], w) == GIF_OK;
    if (!ok)
        return fail("cannot write the GIF", gif_->Error, error);
    written_ = pending_;
    written_centiseconds_ += centiseconds;
    frames_written_++;
    return true;
}

bool GifRecorder::add(const sim::Frame &frame, uint32_t ticks, std::string &error)
{
    if (gif_ == nullptr) {
        error = "the GIF is not open";
        return false;
    }
    if (frame.width != width || frame.height != height || frame.rgb.size() != (size_t)width * height) {
        error = "the frame is not 320x240";
        return false;
    }
    if (have_pending_) {
        // Unsigned 32-bit difference: the clock's count may wrap in a long run.
        uint64_t end = pending_start_ + (uint32_t)(ticks - pending_since_);
        int delay = gif_delay(end, written_centiseconds_);
        // A frame up for less than a centisecond has no delay a GIF can
        // give it (viewers show a delay of 0 for a tenth of a second): it
        // is left out, as the eye would miss it on the panel too.
        if (delay > 0 && !write_pending(delay, error))
            return false;
        pending_start_ = end;
    }
    pending_ = frame.rgb;
    pending_since_ = ticks;
    have_pending_ = true;
    return true;
}

bool GifRecorder::finish(std::string &error)
{
    if (gif_ == nullptr) {
        error = "the GIF is not open";
        return false;
    }
    if (have_pending_ && !write_pending(last_frame_centiseconds, error))
        return false;
    have_pending_ = false;
    int code = 0;
    errno = 0;
    int result = EGifCloseFile(gif_, &code);
    int system_error = errno;
    gif_ = nullptr;
    if (result != GIF_OK) {
        error = "cannot finish the GIF: " + gif_reason(code, system_error);
        return false;
    }
    return true;
}

}  // namespace ksim
