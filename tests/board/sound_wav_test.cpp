// The board's --wav: the stand-in's bytes at the settings the tap left in the
// mailbox, as the WAV that korvalen-sim writes for the same sound.
#include "board/sound.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/mailbox.h"

namespace {

// Checks board::save_wav by putting known bytes into a plain file that takes the sound device's
// place, passing a hand-filled mailbox and parsing the result back with a strict reader. The
// fixture gives each test its own temporary directory, which holds that file and the output path.
// One test walks a table of settings and compares header fields, data and the descriptor's offset.
// The other provokes failures and looks for a phrase in the error text.
struct Wav {
    uint16_t channels = 0, block = 0, bits = 0;
    uint32_t rate = 0, byte_rate = 0;
    std::vector<uint8_t> data;
};

// Byte i lands at bit 8 * i, so the bytes 44 AC with size 2 give 0xAC44, which is 44100. The
// caller must keep at + size within b and size at most 4.
uint32_t le(const std::vector<uint8_t> &b, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value |= (uint32_t)b[at + (size_t)i] << (8 * i);
    return value;
}

// The one layout write_wav_file makes: RIFF, fmt (16 bytes of PCM), data.
bool read_wav(const std::string &path, Wav &wav)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first so that the later indexes, up to byte 43, exist. Both length
    // fields must match the real file: with 4 data bytes it is 48 long, so they must say 40 and 4,
    // and a stray trailing byte fails the read.
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || le(b, 16, 4) != 16 || le(b, 20, 2) != 1 ||
        std::string(b.begin() + 36, b.begin() + 40) != "data" || le(b, 4, 4) != b.size() - 8 ||
        le(b, 40, 4) != b.size() - 44)
        return false;
    wav.channels = (uint16_t)le(b, 22, 2);
    wav.rate = le(b, 24, 4);
    wav.byte_rate = le(b, 28, 4);
    wav.block = (uint16_t)le(b, 32, 2);
    wav.bits = (uint16_t)le(b, 34, 2);
    wav.data.assign(b.begin() + 44, b.end());
    return true;
}

class SoundWav : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-board-wav-XXXXXX";
        // mkdtemp fills in the X's in place, so name has to be a writable array and is copied to
        // root_ only afterwards.
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        dsp_ = open((root_ + "/dsp").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(dsp_, 0);
    }
    void TearDown() override
    {
        close(dsp_);
        unlink((root_ + "/dsp").c_str());
        // rmdir removes only an empty directory, so both files go first; a test that saved no WAV
        // just has this call fail unnoticed.
        unlink(wav_path().c_str());
        rmdir(root_.c_str());
    }
    std::string wav_path() const { return root_ + "/sound.wav"; }

    std::string root_;
    int dsp_ = -1;
};

board_mailbox answered(int format, int channels, int rate)
{
    board_mailbox mailbox = {};
    mailbox.sound_served = BOARD_SOUND_ANSWERED;
    mailbox.sound_format = format;
    mailbox.sound_channels = channels;
    mailbox.sound_rate = rate;
    return mailbox;
}

struct WavCase {
    const char *name;
    board_mailbox mailbox;
    std::vector<uint8_t> written;
    uint16_t channels, bits;
    uint32_t rate;
    size_t kept;                             // bytes of what was written in the WAV
};

TEST_F(SoundWav, HoldsWhatWasWrittenAtTheSettingsInForce)
{
    // These settings differ from the 8-bit mono 8000 expected below, so using them despite the
    // refusal would show.
    board_mailbox refused = answered(AFMT_S16_LE, 2, 44100);
    refused.sound_served = BOARD_SOUND_REFUSED;
    const WavCase cases[] = {
        {"16-bit mono", answered(AFMT_S16_LE, 1, 22050), {1, 2, 3, 4, 5, 6}, 1, 16, 22050, 6},
        {"16-bit stereo, a part frame left out", answered(AFMT_S16_LE, 2, 44100), {1, 2, 3, 4, 5, 6, 7}, 2, 16,
         44100, 4},
        {"8-bit", answered(AFMT_U8, 1, 11025), {9, 8, 7}, 1, 8, 11025, 3},
        // The requests were refused: the device kept its power-on settings.
        {"no answers", refused, {1, 2, 3}, 1, 8, 8000, 3},
        {"no tap", board_mailbox{}, {1, 2, 3}, 1, 8, 8000, 3},
    };
    for (const WavCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file: without this, the 3 bytes of the 8-bit case would be followed
        // by 4 left from the 7 before.
        ASSERT_EQ(ftruncate(dsp_, 0), 0);
        ASSERT_EQ(pwrite(dsp_, c.written.data(), c.written.size(), 0), (ssize_t)c.written.size());
        // Offset 2 lies inside the data of each case, so a save that read from the current
        // position would lose two bytes, and one that moved it is caught below.
        off_t offset = lseek(dsp_, 2, SEEK_SET);
        std::string error;
        ASSERT_TRUE(board::save_wav(dsp_, c.mailbox, wav_path(), error)) << error;
        EXPECT_EQ(lseek(dsp_, 0, SEEK_CUR), offset) << "the stand-in's offset is left alone";
        Wav wav;
        ASSERT_TRUE(read_wav(wav_path(), wav));
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.bits, c.bits);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.block, c.channels * c.bits / 8);
        EXPECT_EQ(wav.byte_rate, c.rate * wav.block);
        EXPECT_EQ(wav.data, std::vector<uint8_t>(c.written.begin(), c.written.begin() + (long)c.kept));
    }
}

TEST_F(SoundWav, SaysWhyItCannotSave)
{
    std::string error;
    EXPECT_FALSE(board::save_wav(dsp_, answered(AFMT_MU_LAW, 1, 8000), wav_path(), error));
    EXPECT_NE(error.find("no WAV form"), std::string::npos) << error;

    error.clear();
    // 2147483647 frames of 4 bytes make 8589934588 bytes a second, which does not fit the header's
    // 32-bit byte rate.
    EXPECT_FALSE(board::save_wav(dsp_, answered(AFMT_S16_LE, 2, INT32_MAX), wav_path(), error));
    EXPECT_NE(error.find("more than a WAV file's header holds"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(board::save_wav(dsp_, answered(AFMT_S16_LE, 1, 22050), root_ + "/no/such/folder.wav", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    error.clear();
    EXPECT_FALSE(board::save_wav(pipe_fds[0], answered(AFMT_S16_LE, 1, 22050), wav_path(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
