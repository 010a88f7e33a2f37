// PNG shots: every pixel read back as it was composed, with a palette when
// the frame has at most 256 colours and as RGB when it has more, an 8-bit
// page with its own indices, and the reason when a shot cannot be saved.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/png_file.h"

namespace {

// Holds what libpng reads back from a saved shot, so the tests can compare it with the frame or
// page that went in. Each test saves through ksim, reads the file again with libpng's simplified
// API, and checks ok before it looks at the pixels. ok stays false when either reading step fails,
// which keeps an unreadable file apart from a wrong picture. Failed saves are judged by their
// reason and by no file being left.
struct ReadBack {
    bool ok = false;
    int width = 0, height = 0;
    bool palette = false;            // the file holds a colour table
    std::vector<uint32_t> rgb;       // 0x00RRGGBB
};

ReadBack read_png(const std::string &path)
{
    ReadBack back;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return back;
    // Must be read before the next line asks for RGB output: until then format describes the file,
    // afterwards it describes the buffer wanted.
    back.palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    // The row stride of 0 means rows packed without padding, which the loop below relies on. No
    // colour map is passed because the output is plain RGB.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return back;
    back.ok = true;
    back.width = (int)image.width;
    back.height = (int)image.height;
    // Three bytes make one pixel: 0x12, 0x34, 0x56 become 0x123456.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        back.rgb.push_back((uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2]);
    return back;
}

class PngFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder = std::filesystem::temp_directory_path() / ("korvalen-png-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "shot.png").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string path;
};

// Makes a black frame whose pixel count matches its sides; a side of 0 gives no pixels at all.
sim::Frame frame_of(int width, int height)
{
    sim::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgb.assign((size_t)width * height, 0);
    return frame;
}

TEST_F(PngFile, AFrameOfFewColoursIsSavedWithAPaletteAndReadsBackExactly)
{
    // Black comes back between the others, in runs and alone, as text on
    // a black page does; two colours share their low bits.
    sim::Frame frame = frame_of(320, 240);
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x000000, 0x000000, 0xFF0000, 0x010000, 0x000000, 0x00FF00};
    // 320 is a multiple of 8, so without i / 320 all rows would be alike. With it each row starts
    // one colour further: pixel 0 takes entry 0, pixel 320 takes (2240 + 1) % 8 = 1.
    for (size_t i = 0; i < frame.rgb.size(); i++)
        frame.rgb[i] = colours[(i * 7 + i / 320) % 8];
    std::string error;
    ASSERT_TRUE(ksim::save_png(path, frame, error)) << error;
    ReadBack back = read_png(path);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.palette);
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 240);
    EXPECT_EQ(back.rgb, frame.rgb);
}

TEST_F(PngFile, AFrameOfMoreThan256ColoursIsSavedAsRgb)
{
    // Both sides of the palette's limit. The 64x48 frame has 3072 pixels, so all 256 or 257
    // colours do occur; the last one of 257 is 256 << 8 = 0x010000.
    for (uint32_t count : {256u, 257u}) {
        sim::Frame frame = frame_of(64, 48);
        for (size_t i = 0; i < frame.rgb.size(); i++)
            frame.rgb[i] = (uint32_t)(i % count) << 8;   // distinct colours, in 24 bits
        std::string error;
        ASSERT_TRUE(ksim::save_png(path, frame, error)) << error;
        ReadBack back = read_png(path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.palette, count <= 256) << count;
        EXPECT_EQ(back.rgb, frame.rgb) << count;
    }
}

TEST_F(PngFile, APageKeepsItsOwnIndicesAndPalette)
{
    std::array<uint32_t, 256> palette{};
    // Green equals the index, so no two entries are alike and a wrong index shows as a wrong
    // colour. Entry 1 is 0xFE0103.
    for (size_t i = 0; i < palette.size(); i++)
        palette[i] = (uint32_t)(255 - i) << 16 | (uint32_t)i << 8 | (uint32_t)(i * 3 % 256);
    std::vector<uint8_t> indices(16 * 4);
    // The indices jump about and wrap at 256: pixel 6 has 222, pixel 7 has 259 - 256 = 3.
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = (uint8_t)(i * 37);
    std::string error;
    ASSERT_TRUE(ksim::save_indexed_png(path, 16, 4, indices, palette, error)) << error;
    ReadBack back = read_png(path);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.palette);
    ASSERT_EQ(back.rgb.size(), indices.size());
    for (size_t i = 0; i < indices.size(); i++)
        EXPECT_EQ(back.rgb[i], palette[indices[i]]) << i;
}

TEST_F(PngFile, SaysWhyAShotCannotBeSaved)
{
    sim::Frame frame = frame_of(320, 240);
    sim::Frame empty;
    sim::Frame short_of_pixels = frame_of(320, 240);
    short_of_pixels.rgb.pop_back();
    // With a side of 0 the pixel count agrees with width times height, both 0, so comparing the
    // sizes alone would not refuse these frames.
    sim::Frame no_width = frame_of(0, 240), no_height = frame_of(320, 0);
    struct Case {
        const char *what;
        std::string path;
        const sim::Frame *frame;
        std::string why;
    } cases[] = {
        {"no folder", (folder / "none" / "a.png").string(), &frame, "No such file or directory"},
        {"a folder", folder.string(), &frame, "Is a directory"},
        {"a full disk", "/dev/full", &frame, "No space left on device"},
        {"no picture", path, &empty, "the frame has no picture"},
        {"pixels missing", path, &short_of_pixels, "the frame has no picture"},
        {"no width", path, &no_width, "the frame has no picture"},
        {"no height", path, &no_height, "the frame has no picture"},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that a save which fails without setting its reason is caught.
        std::string error = "left from before";
        EXPECT_FALSE(ksim::save_png(c.path, *c.frame, error)) << c.what;
        EXPECT_EQ(error, c.why) << c.what;
    }
    // Only the frames without a picture were aimed at path, so they must be refused before a file
    // is made.
    EXPECT_FALSE(std::filesystem::exists(path));
    std::string error;
    // A 16x4 page needs 64 indices; this one is a single index short.
    EXPECT_FALSE(ksim::save_indexed_png(path, 16, 4, std::vector<uint8_t>(63), {}, error));
    EXPECT_EQ(error, "the page has no picture");
}

}  // namespace
