// Simulated /dev/dsp. Faked: it takes the sample format, channel and rate
// requests as asked and keeps every byte written; a sync returns at once.
#include "platform/simulated/dsp.h"

#include <errno.h>
#include <string.h>
#include <sys/soundcard.h>

#include <mutex>
#include <vector>

namespace sim {
namespace {

std::mutex lock;
std::vector<unsigned char> played;
int format = AFMT_U8;
int stereo;
int rate = 8000;

}  // namespace

void dsp_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    played.clear();
    format = AFMT_U8;
    stereo = 0;
    rate = 8000;
}

void dsp_open() {}
void dsp_close() {}

int dsp_ioctl(unsigned long request, void *arg)
{
    std::lock_guard<std::mutex> guard(lock);
    int value = 0;
    if (arg != nullptr)
        memcpy(&value, arg, sizeof value);
    switch (request) {
    case SNDCTL_DSP_SETFMT:
        format = value;
        return 0;
    case SNDCTL_DSP_STEREO:
        stereo = value;
        return 0;
    case SNDCTL_DSP_SPEED:
        rate = value;
        return 0;
    case SNDCTL_DSP_SYNC:
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t dsp_write(const void *buffer, size_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    const unsigned char *bytes = (const unsigned char *)buffer;
    played.insert(played.end(), bytes, bytes + count);
    return (ssize_t)count;
}

}  // namespace sim
