// The WAV form of what a sound device was given: a RIFF file with one PCM
// format chunk and one data chunk, little-endian throughout.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/simulated/sound.h"

namespace sim {
namespace {

// A RIFF header and a format chunk before the samples.
const uint32_t header_bytes = 44;

// Appends the low size bytes of value, lowest byte first, whatever the machine's own byte order.
// Higher bytes are dropped silently, so the caller must make sure the value fits: 300 with size 2
// becomes 44, 1.
void put_le(std::vector<uint8_t> &out, uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

}  // namespace

// The settings are checked and the whole file is built in memory before path is opened, so refused
// settings leave an existing file as it was. A write that fails later can leave a truncated one.
bool write_wav_file(const std::string &path, const std::vector<uint8_t> &bytes, const DspSettings &settings,
                    std::string &error)
{
    if (settings.format != AFMT_U8 && settings.format != AFMT_S16_LE) {
        error = "format " + std::to_string(settings.format) +
                " has no WAV form (8-bit unsigned and 16-bit signed little-endian have)";
        return false;
    }
    if (settings.channels != 1 && settings.channels != 2) {
        error = std::to_string(settings.channels) + " channels";
        return false;
    }
    if (settings.rate <= 0) {
        error = "a rate of " + std::to_string(settings.rate) + " Hz";
        return false;
    }
    uint32_t bits = settings.format == AFMT_U8 ? 8 : 16;
    // Bytes of one sample across the channels: 2 channels of 16 bits give 4. The checks above keep
    // it at 1 or more, so the division below is sound.
    uint32_t block = (uint32_t)settings.channels * bits / 8;
    // Multiplied in 64 bits, since a large int rate times 4 can pass 32 bits and would wrap before
    // the test.
    uint64_t byte_rate = (uint64_t)settings.rate * block;
    if (byte_rate > UINT32_MAX) {
        error = "a rate of " + std::to_string(settings.rate) + " Hz is more than a WAV file's header holds";
        return false;
    }
    // Cuts a trailing incomplete sample: 10 bytes with a block of 4 leave 8.
    size_t data_bytes = bytes.size() / block * block;
    // Leaving room for the header here keeps the 32-bit RIFF size below from wrapping.
    if (data_bytes > UINT32_MAX - header_bytes) {
        error = std::to_string(bytes.size()) + " bytes of sound are more than a WAV file holds";
        return false;
    }
    uint32_t hz = (uint32_t)settings.rate;
    std::vector<uint8_t> out;
    out.reserve(header_bytes + data_bytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own tag and size field, 8 bytes, so it is 36 plus the data.
    put_le(out, (uint32_t)(header_bytes - 8 + data_bytes), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, (uint32_t)settings.channels, 2);
    put_le(out, hz, 4);
    put_le(out, (uint32_t)byte_rate, 4);
    put_le(out, block, 2);
    put_le(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, (uint32_t)data_bytes, 4);
    out.insert(out.end(), bytes.begin(), bytes.begin() + (long)data_bytes);

    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = strerror(errno);
        return false;
    }
    bool written = fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose may overwrite errno, so the reason for a failed write is kept first.
    int saved = errno;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only then.
    if (fclose(file) != 0 || !written) {
        error = strerror(written ? errno : saved);
        return false;
    }
    return true;
}

}  // namespace sim
