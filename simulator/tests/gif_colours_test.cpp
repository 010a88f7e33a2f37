// A frame of more colours than a GIF frame holds (256) is reduced, and
// every pixel stays close to its colour: none is left out of the reduction.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/gif_file.h"

namespace {

// The first frame's pixels, 0x00RRGGBB.
std::vector<uint32_t> first_frame(const std::string &path)
{
    std::vector<uint32_t> pixels;
    int code = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr)
        return pixels;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage &image = gif->SavedImages[0];
        const ColorMapObject *map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        int count = image.ImageDesc.Width * image.ImageDesc.Height;
        for (int i = 0; map != nullptr && i < count; i++) {
            GifColorType c = map->Colors[image.RasterBits[i]];
            pixels.push_back((uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue);
        }
    }
    DGifCloseFile(gif, &code);
    return pixels;
}

int channel_distance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return most;
}

TEST(GifColours, AFrameOfMoreThan256ColoursKeepsEveryPixelCloseToItsColour)
{
    char name[] = "/tmp/korvalen-gif-colours-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string folder = name, path = folder + "/run.gif";
    // A ramp of 256 blues along the first rows, then a white page: the
    // 257th colour comes after the table is full.
    sim::Frame frame;
    frame.rgb.assign(320 * 240, 0xFFFFFF);
    for (uint32_t i = 0; i < 256; i++)
        frame.rgb[i] = i;
    ksim::GifRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    ASSERT_TRUE(recorder.add(frame, 0, error)) << error;
    ASSERT_TRUE(recorder.finish(error)) << error;
    std::vector<uint32_t> back = first_frame(path);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(back.size(), frame.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < back.size(); i++)
        worst = std::max(worst, channel_distance(back[i], frame.rgb[i]));
    EXPECT_LE(worst, 16);
}

}  // namespace
