// Runs the sound set-up and the streaming thread against a real OSS device:
// /dev/dsp and /dev/mixer are opened with the plain open(), so an OSS layer
// preloaded into the process (or a kernel driver) serves them, and the
// stream's system calls reach it directly. The SoC is never touched.
//
//   oss_stream stream RATE STEREO RAWFILE  play a known signal; RAWFILE gets
//                                          the bytes it should sound as
//   oss_stream mixer LEVEL                 send the PCM mixer request
//   oss_stream find EXPECTED CAPTURE       did CAPTURE hear EXPECTED?
//
// Prints every request with its result; exits 1 when one was refused.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "device/wiz.h"
#include "platform/sys.h"

namespace {

int failures;

void check(const char *what, int result)
{
    printf("%s -> %d\n", what, result);
    if (result == -1)
        failures++;
}

int request(int fd, unsigned long which, int value)
{
    return sys_ioctl(fd, which, &value);
}

// The chunk as the device should hear it, made the way the stream's rule
// says, independent of the stream's own code.
std::vector<int16_t> converted(const std::vector<int16_t> &in, int rate, int channels)
{
    std::vector<int16_t> out;
    size_t frames = in.size() / (size_t)channels;
    auto frame = [&](size_t f) { out.insert(out.end(), in.begin() + (long)(f * channels), in.begin() + (long)((f + 1) * channels)); };
    for (size_t f = 0; f < frames; f++) {
        if (rate == 11025) {
            frame(f);
            frame(f);
        } else if (rate == 15000) {
            frame(f);
            if (f % 2 == 0)
                frame(f);
        } else {
            frame(f);
        }
    }
    return out;
}

int stream(int rate, int stereo, const char *expected_path)
{
    int channels = stereo ? 2 : 1;
    wiz_fds[WIZ_FD_DSP] = open("/dev/dsp", O_WRONLY);
    check("open /dev/dsp", wiz_fds[WIZ_FD_DSP]);
    if (wiz_fds[WIZ_FD_DSP] < 0)
        return 1;
    // The set-up start-up makes: format, channels, rate.
    check("SNDCTL_DSP_SETFMT 16", request(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SETFMT, AFMT_S16_LE));
    check("SNDCTL_DSP_STEREO", request(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_STEREO, stereo));
    check("SNDCTL_DSP_SPEED", request(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SPEED, rate < 22050 ? 22050 : rate));
    check("SNDCTL_DSP_SYNC", sys_ioctl(wiz_fds[WIZ_FD_DSP], SNDCTL_DSP_SYNC, NULL));

    wiz_pcm_rate = rate;
    wiz_pcm_stereo = stereo;
    check("wiz_pcm_start", wiz_pcm_start() == 0 ? 0 : -1);
    usleep(200000);  // the thread begins on slot 0 before anything is queued

    // Twelve chunks of noise, which never repeats, queued at once: fewer
    // than 16 ahead, so the thread plays each once, in order.
    const int chunks = 12;
    size_t samples = rate == 11025 ? 1470 : rate == 15000 ? 1960 : 2940;
    std::vector<int16_t> expected;
    uint32_t noise = 12345;
    for (int c = 0; c < chunks; c++) {
        std::vector<int16_t> in(samples);
        for (int16_t &s : in) {
            noise = noise * 1103515245u + 12345u;
            s = (int16_t)(noise >> 16);
            if (s == 0)
                s = 1;  // silence marks the gaps between passes
        }
        wiz_pcm_queue(in.data(), (int)(in.size() * 2));
        std::vector<int16_t> out = converted(in, rate, channels);
        expected.insert(expected.end(), out.begin(), out.end());
    }
    // Let it all play (1.6 s of sound at most, plus the passes' gaps).
    usleep(4000000);
    wiz_pcm_stop();
    printf("stopped\n");
    close(wiz_fds[WIZ_FD_DSP]);

    FILE *file = fopen(expected_path, "wb");
    if (file == NULL || fwrite(expected.data(), 2, expected.size(), file) != expected.size())
        return 1;
    fclose(file);
    return failures == 0 ? 0 : 1;
}

int mixer(int level)
{
    wiz_fds[WIZ_FD_MIXER] = open("/dev/mixer", O_WRONLY);
    check("open /dev/mixer", wiz_fds[WIZ_FD_MIXER]);
    if (wiz_fds[WIZ_FD_MIXER] < 0)
        return 1;
    check("SOUND_MIXER_WRITE_PCM", request(wiz_fds[WIZ_FD_MIXER], SOUND_MIXER_WRITE_PCM, level));
    close(wiz_fds[WIZ_FD_MIXER]);
    return failures == 0 ? 0 : 1;
}

std::string contents(const char *path)
{
    std::string data;
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return data;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        data.append(buffer, n);
    fclose(file);
    return data;
}

std::vector<int16_t> samples_in(const char *path)
{
    std::string data = contents(path);
    std::vector<int16_t> out(data.size() / 2);
    memcpy(out.data(), data.data(), out.size() * 2);
    return out;
}

// The capture must hold the expected signal: every stretch of sound in it is
// a run of the converted samples, exact to the sample, the runs come in the
// signal's order (the last chunk may repeat), and every chunk was heard. (A sink's monitor may drop
// the first milliseconds after the device was drained, so the runs need not
// join up.)
int find(const char *expected_path, const char *capture_path, int chunks)
{
    std::vector<int16_t> expected = samples_in(expected_path);
    std::vector<int16_t> capture = samples_in(capture_path);
    const size_t key = 6, shortest = 500;
    std::map<std::vector<int16_t>, size_t> where;
    for (size_t j = 0; j + key <= expected.size(); j++)
        where.emplace(std::vector<int16_t>(expected.begin() + (long)j, expected.begin() + (long)(j + key)), j);
    size_t sound = 0, matched = 0, last_end = 0;
    std::vector<bool> heard((size_t)chunks, false);
    size_t chunk_samples = expected.size() / (size_t)chunks;
    int order_errors = 0;
    for (size_t k = 0; k < capture.size();) {
        if (capture[k] == 0) {
            k++;
            continue;
        }
        auto it = k + key <= capture.size()
                      ? where.find(std::vector<int16_t>(capture.begin() + (long)k, capture.begin() + (long)(k + key)))
                      : where.end();
        if (it == where.end()) {
            sound++;
            k++;
            continue;
        }
        size_t j = it->second, n = 0;
        while (k + n < capture.size() && j + n < expected.size() && capture[k + n] == expected[j + n])
            n++;
        if (n >= shortest) {
            // Going back is allowed only into the newest chunk, which the
            // thread replays once nothing new is queued.
            if (j < last_end && j < (size_t)(chunks - 1) * chunk_samples)
                order_errors++;
            last_end = j + n;
            for (size_t c = j / chunk_samples; c <= (j + n - 1) / chunk_samples && c < heard.size(); c++)
                heard[c] = true;
            matched += n;
        }
        sound += n;
        k += n;
    }
    int missing = 0;
    for (bool h : heard)
        missing += !h;
    printf("expected %zu samples in %d chunks; captured %zu, %zu of them sound, %zu in exact runs; "
           "%d chunks not heard, %d runs out of order\n",
           expected.size(), chunks, capture.size(), sound, matched, missing, order_errors);
    bool ok = missing == 0 && order_errors == 0 && sound > 0 && matched * 100 >= sound * 95;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 5 && strcmp(argv[1], "stream") == 0)
        return stream(atoi(argv[2]), atoi(argv[3]), argv[4]);
    if (argc == 3 && strcmp(argv[1], "mixer") == 0)
        return mixer((int)strtol(argv[2], NULL, 0));
    if (argc == 4 && strcmp(argv[1], "find") == 0)
        return find(argv[2], argv[3], 12);
    fprintf(stderr, "usage: oss_stream stream RATE STEREO RAWFILE | mixer LEVEL | find EXPECTED CAPTURE\n");
    return 2;
}
