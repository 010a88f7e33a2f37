// What each frame of a recording stores: only the box around what changed
// since the frame before (a single pixel when nothing did), and a recorder
// given up before its end still closes its file.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simulator/gif_file.h"

namespace {

struct Box {
    int left, top, width, height;
    bool operator==(const Box &o) const
    {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};

std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << b.width << "x" << b.height << "+" << b.left << "+" << b.top;
}

std::vector<Box> boxes(const std::string &path)
{
    std::vector<Box> all;
    int code = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr)
        return all;
    if (DGifSlurp(gif) == GIF_OK)
        for (int i = 0; i < gif->ImageCount; i++) {
            const GifImageDesc &d = gif->SavedImages[i].ImageDesc;
            all.push_back({d.Left, d.Top, d.Width, d.Height});
        }
    DGifCloseFile(gif, &code);
    return all;
}

size_t open_descriptors()
{
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += entry.path().filename() != "." ? 1 : 0;
    return count;
}

class GifBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/korvalen-gif-box-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/run.gif";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder, path;
};

TEST_F(GifBox, EachFrameStoresOnlyTheBoxThatChanged)
{
    sim::Frame black;
    black.rgb.assign(320 * 240, 0);
    sim::Frame mark = black;   // a change from (100, 50) to (139, 79), and one pixel at (7, 200)
    for (int y = 50; y < 80; y++)
        for (int x = 100; x < 140; x++)
            mark.rgb[(size_t)y * 320 + x] = 0xFFFFFF;
    sim::Frame both = mark;
    both.rgb[(size_t)200 * 320 + 7] = 0xFF0000;
    sim::Frame corner = both;
    corner.rgb[(size_t)239 * 320 + 319] = 0x00FF00;

    ksim::GifRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    uint32_t ticks = 0;
    for (const sim::Frame *frame : {&black, &mark, &mark, &both, &corner}) {
        ASSERT_TRUE(recorder.add(*frame, ticks, error)) << error;
        ticks += 100000;
    }
    ASSERT_TRUE(recorder.finish(error)) << error;
    EXPECT_EQ(boxes(path), (std::vector<Box>{{0, 0, 320, 240},     // the first frame whole
                                             {100, 50, 40, 30},    // the mark
                                             {0, 0, 1, 1},         // nothing changed: one pixel
                                             {7, 200, 1, 1},       // the pixel (the mark is shown already)
                                             {319, 239, 1, 1}}));  // the last pixel of the panel
}

TEST_F(GifBox, ARecorderGivenUpBeforeItsEndClosesItsFile)
{
    size_t before = open_descriptors();
    {
        ksim::GifRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path, error)) << error;
        sim::Frame frame;
        frame.rgb.assign(320 * 240, 0x123456);
        ASSERT_TRUE(recorder.add(frame, 0, error)) << error;
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
