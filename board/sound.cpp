#include "board/sound.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "board/mailbox.h"
#include "platform/simulated/sound.h"

namespace board {
namespace {

// More than a WAV file's 32-bit sizes can hold is refused before it is read.
const uint64_t most_bytes = UINT32_MAX - 44;

// Until the mailbox says a request was answered, its sound fields are not used and the result is
// unsigned 8-bit mono at 8000 Hz. The acquire load has to come first: it keeps the relaxed loads
// below from moving ahead of it.
sim::DspSettings settings_in(const board_mailbox &mailbox)
{
    if (__atomic_load_n(&mailbox.sound_served, __ATOMIC_ACQUIRE) != BOARD_SOUND_ANSWERED)
        return {AFMT_U8, 1, 8000};
    return {__atomic_load_n(&mailbox.sound_format, __ATOMIC_RELAXED),
            __atomic_load_n(&mailbox.sound_channels, __ATOMIC_RELAXED),
            __atomic_load_n(&mailbox.sound_rate, __ATOMIC_RELAXED)};
}

bool read_all(int fd, std::vector<uint8_t> &bytes, std::string &error)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = std::string("cannot read the sound device stand-in: ") + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "the sound device stand-in is not a regular file";
        return false;
    }
    if ((uint64_t)st.st_size > most_bytes) {
        error = "the program wrote " + std::to_string(st.st_size) + " bytes of sound, more than a WAV file holds";
        return false;
    }
    bytes.resize((size_t)st.st_size);
    size_t done = 0;
    while (done < bytes.size()) {
        // A read may return less than asked, so each pass continues at done: after 4096 of 10000
        // bytes, the next asks for 5904 at offset 4096.
        ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, (off_t)done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("cannot read the sound device stand-in: ") + strerror(errno);
            return false;
        }
        if (got == 0)
            break;   // it shrank meanwhile: what is there
        done += (size_t)got;
    }
    // Drops the zero bytes that resize added beyond what was read.
    bytes.resize(done);
    return true;
}

}  // namespace

bool save_wav(int dsp_fd, const board_mailbox &mailbox, const std::string &path, std::string &error)
{
    std::vector<uint8_t> bytes;
    // A failed read stops here, before the writer is called, with its reason in error.
    return read_all(dsp_fd, bytes, error) && sim::write_wav_file(path, bytes, settings_in(mailbox), error);
}

}  // namespace board
