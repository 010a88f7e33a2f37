// The GIF recording: delays on the handheld's clock, frames too short to
// show left out, and every frame read back exactly.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "simulator/gif_file.h"

using ksim::GifRecorder;

namespace {

TEST(GifDelay, RoundsOnTheWholeRunSoErrorsDoNotAddUp)
{
    const struct {
        uint64_t end, written;
        int delay;
    } cases[] = {
        {2000000, 0, 200},      // two seconds
        {14999, 0, 1},          // 1.4999 cs rounds down
        {15000, 0, 2},          // 1.5 cs rounds up
        {30000, 2, 1},          // the frame before was given 2 for 1.5: this one gets 1
        {4999, 0, 0},           // under half a centisecond: no delay
        {20000, 3, 0},          // already given more than the run's time
        {1000000000, 0, 65535}, // the field's limit
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksim::gif_delay(c.end, c.written), c.delay) << c.end << " " << c.written;
}

sim::Frame filled(uint32_t colour)
{
    sim::Frame frame;
    frame.rgb.assign(320 * 240, colour);
    return frame;
}

struct ReadBack {
    std::vector<std::vector<uint32_t>> frames;  // the canvas after each frame
    std::vector<int> delays;                    // centiseconds
};

ReadBack read_gif(const std::string &path)
{
    ReadBack back;
    int code = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &code);
    EXPECT_NE(gif, nullptr) << GifErrorString(code);
    if (gif == nullptr)
        return back;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 320);
    EXPECT_EQ(gif->SHeight, 240);
    std::vector<uint32_t> canvas(320 * 240, 0);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage &image = gif->SavedImages[i];
        const GifImageDesc &d = image.ImageDesc;
        const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        EXPECT_NE(map, nullptr);
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++) {
                GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                canvas[(size_t)(d.Top + y) * 320 + d.Left + x] = (uint32_t)c.Red << 16 | c.Green << 8 | c.Blue;
            }
        GraphicsControlBlock control;
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        back.delays.push_back(control.DelayTime);
        back.frames.push_back(canvas);
    }
    DGifCloseFile(gif, &code);
    return back;
}

class GifRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-gif-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/run.gif";
    }
    void TearDown() override
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    std::string folder, path;
};

TEST_F(GifRecorderTest, EachFrameStaysUpAsLongAsItWasShown)
{
    // A picture of 256 colours, then a change in one corner, then the same
    // frame again, then a frame up for under a centisecond.
    sim::Frame picture = filled(0);
    for (size_t i = 0; i < picture.rgb.size(); i++)
        picture.rgb[i] = (uint32_t)(i % 256) * 0x010101;
    sim::Frame corner = picture;
    for (int y = 10; y < 20; y++)
        for (int x = 300; x < 310; x++)
            corner.rgb[y * 320 + x] = 0xFF0000;
    sim::Frame flash = filled(0x00FF00);

    GifRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    const uint32_t start = 0xFFFFFF00u;  // the run's clock wraps on the way
    ASSERT_TRUE(recorder.add(picture, start, error)) << error;
    ASSERT_TRUE(recorder.add(corner, start + 2000000, error)) << error;
    ASSERT_TRUE(recorder.add(corner, start + 2500000, error)) << error;
    ASSERT_TRUE(recorder.add(flash, start + 2600000, error)) << error;
    ASSERT_TRUE(recorder.add(picture, start + 2603000, error)) << error;
    ASSERT_TRUE(recorder.finish(error)) << error;
    EXPECT_EQ(recorder.frames_written(), 4);

    ReadBack back = read_gif(path);
    ASSERT_EQ(back.frames.size(), 4u);
    EXPECT_EQ(back.delays, std::vector<int>({200, 50, 10, GifRecorder::last_frame_centiseconds}));
    EXPECT_EQ(back.frames[0], picture.rgb);
    EXPECT_EQ(back.frames[1], corner.rgb);
    EXPECT_EQ(back.frames[2], corner.rgb);
    EXPECT_EQ(back.frames[3], picture.rgb);  // the green flash is not in it
}

TEST_F(GifRecorderTest, APictureOfMoreThan256ColoursIsReduced)
{
    sim::Frame many = filled(0);
    for (size_t i = 0; i < many.rgb.size(); i++)
        many.rgb[i] = (uint32_t)i * 97 & 0xFFFFFF;
    GifRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    ASSERT_TRUE(recorder.add(many, 0, error)) << error;
    ASSERT_TRUE(recorder.finish(error)) << error;
    ReadBack back = read_gif(path);
    ASSERT_EQ(back.frames.size(), 1u);
}

TEST_F(GifRecorderTest, RefusesWhatItCannotWrite)
{
    GifRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open(folder + "/no/such/folder.gif", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    sim::Frame small;
    small.width = 160;
    small.rgb.assign(160 * 240, 0);
    EXPECT_FALSE(recorder.add(small, 0, error));
    EXPECT_EQ(error, "the frame is not 320x240");
}

}  // namespace
