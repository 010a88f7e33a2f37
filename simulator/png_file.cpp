/*
 * Writes a picture as a PNG with libpng, either a composed frame or a page that already has
 * indices and a palette. Both ways build a Pixels and hand it to write_file, which opens the file
 * and leaves the encoding to write_rows. Whether the palette is empty is the one sign of the
 * format: one byte a pixel with a palette, three bytes without.
 */
#include "simulator/png_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <png.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace ksim {
namespace {

// Closes the file on every way out of write_file. unique_ptr does not call it for a null pointer,
// so a failed fopen is no special case.
struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};

// libpng reports errors by longjmp; this writer keeps the reason for the caller.
void on_png_error(png_structp png, png_const_charp message)
{
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = message;
    // libpng requires that an error handler does not return; this jumps to the setjmp in
    // write_rows.
    png_longjmp(png, 1);
}

// The pixels to write: one byte a pixel and a palette when the frame has
// at most 256 colours (every frame of 8-bit layers), which leaves a third
// of the bytes to compress; three bytes a pixel otherwise.
struct Pixels {
    std::vector<png_color> palette;      // empty: RGB
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
};

// Gives each new colour the next palette index. False at the 257th colour, with pixels left half
// filled for the caller to reset.
bool index_colours(const sim::Frame &frame, Pixels &pixels)
{
    // Open addressing over four times as many slots as a palette has entries.
    const uint32_t slots = 1024;
    std::vector<uint32_t> colour_at(slots);
    // An index of -1 marks a free slot. At most 256 of the 1024 are ever taken, so the search
    // below always ends.
    std::vector<int> index_at(slots, -1);
    pixels.bytes.resize(frame.rgb.size());
    uint32_t last = 0;
    int last_index = -1;
    for (size_t i = 0; i < frame.rgb.size(); i++) {
        uint32_t colour = frame.rgb[i];
        // A run of one colour skips the search. The test of last_index sends the first pixel
        // through it even when its colour is 0, the starting value of last.
        if (colour != last || last_index < 0) {
            // The product wraps at 32 bits and the shift keeps its top 10, a slot from 0 to 1023:
            // colour 1 gives 632. The shift has to change with slots.
            uint32_t slot = (colour * 2654435761u) >> 22;
            while (index_at[slot] >= 0 && colour_at[slot] != colour)
                slot = (slot + 1) % slots;
            if (index_at[slot] < 0) {
                if (pixels.palette.size() == 256)
                    return false;
                index_at[slot] = (int)pixels.palette.size();
                colour_at[slot] = colour;
                pixels.palette.push_back({(png_byte)(colour >> 16), (png_byte)(colour >> 8), (png_byte)colour});
            }
            last = colour;
            last_index = index_at[slot];
        }
        pixels.bytes[i] = (png_byte)last_index;
    }
    return true;
}

Pixels pixels_of(const sim::Frame &frame)
{
    Pixels pixels;
    size_t row_bytes = (size_t)frame.width;
    if (!index_colours(frame, pixels)) {
        // The failed attempt left 256 entries here, and write_rows would take the bytes for
        // indices.
        pixels.palette.clear();
        pixels.bytes.resize(frame.rgb.size() * 3);
        for (size_t i = 0; i < frame.rgb.size(); i++) {
            pixels.bytes[3 * i] = (png_byte)(frame.rgb[i] >> 16);
            pixels.bytes[3 * i + 1] = (png_byte)(frame.rgb[i] >> 8);
            pixels.bytes[3 * i + 2] = (png_byte)frame.rgb[i];
        }
        row_bytes *= 3;
    }
    // The rows point into bytes, so they are taken after its last resize, which could move the
    // buffer. For the same reason a copied Pixels would still point into the original.
    for (int y = 0; y < frame.height; y++)
        pixels.rows.push_back(&pixels.bytes[(size_t)y * row_bytes]);
    return pixels;
}

bool write_rows(FILE *file, int width, int height, Pixels &pixels, std::string &error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, nullptr);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Every later libpng error comes back here. The jump runs no destructors, so nothing that
    // needs one may be created below in this function.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (error.empty())
            error = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // A shot is taken at every flip: the fastest level keeps a run with
    // shots within a few times one without (the default level spent ten
    // times the run itself compressing).
    png_set_compression_level(png, Z_BEST_SPEED);
    bool indexed = !pixels.palette.empty();
    png_set_IHDR(png, info, width, height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(png, info, pixels.palette.data(), (int)pixels.palette.size());
    png_write_info(png, info);
    png_write_image(png, pixels.rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_file(const std::string &path, int width, int height, Pixels &pixels, std::string &error)
{
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) {
        error = strerror(errno);
        return false;
    }
    if (!write_rows(file.get(), width, height, pixels, error))
        return false;
    // Flushing here brings out a late failure such as a full disk while it can still be reported;
    // FileCloser ignores the result of fclose.
    if (fflush(file.get()) != 0 || ferror(file.get())) {
        error = strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool save_png(const std::string &path, const sim::Frame &frame, std::string &error)
{
    error.clear();
    // The rows are cut out of the pixels by width and height, so a size that does not match would
    // lead them past the end.
    if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() != (size_t)frame.width * frame.height) {
        error = "the frame has no picture";
        return false;
    }
    Pixels pixels = pixels_of(frame);
    return write_file(path, frame.width, frame.height, pixels, error);
}

bool save_indexed_png(const std::string &path, int width, int height, const std::vector<uint8_t> &indices,
                      const std::array<uint32_t, 256> &palette, std::string &error)
{
    error.clear();
    if (width <= 0 || height <= 0 || indices.size() != (size_t)width * height) {
        error = "the page has no picture";
        return false;
    }
    Pixels pixels;
    // All 256 entries are written in order, duplicates and unused ones too, so the indices go into
    // the file unchanged and none can lie outside the palette.
    for (uint32_t colour : palette)
        pixels.palette.push_back({(png_byte)(colour >> 16), (png_byte)(colour >> 8), (png_byte)colour});
    pixels.bytes.assign(indices.begin(), indices.end());
    for (int y = 0; y < height; y++)
        pixels.rows.push_back(&pixels.bytes[(size_t)y * width]);
    return write_file(path, width, height, pixels, error);
}

}  // namespace ksim
