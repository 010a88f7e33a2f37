/*
 * Writes a Picture as an 8-bit PNG, with a 256-colour palette or as RGB. save_picture lays the
 * pixels out in one byte buffer, points a row at each line of it, and hands the rows and the open
 * file to write_png. A libpng error jumps back into write_png, which frees libpng's structs and
 * returns false, so save_picture still closes the file.
 */
#include "tests/board/page_png.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <png.h>

namespace board {
namespace {

void on_png_error(png_structp png, png_const_charp message)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    // libpng forbids an error handler to return; this lands at the setjmp in write_png.
    png_longjmp(png, 1);
}

// The caller owns rows, so that a jump out of libpng skips no destructor here.
bool write_png(FILE *file, const Picture &picture, std::vector<png_bytep> &rows, std::string &error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, nullptr);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (error.empty())
            error = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, Picture::width, Picture::height, 8,
                 picture.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    if (picture.indexed) {
        for (int k = 0; k < 256; k++)
            colours[k] = {(png_byte)(picture.palette[k] >> 16), (png_byte)(picture.palette[k] >> 8),
                          (png_byte)picture.palette[k]};
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool save_picture(const std::string &path, const Picture &picture, std::string &error)
{
    const size_t pixels = (size_t)Picture::width * Picture::height;
    std::vector<uint8_t> bytes;
    size_t row_bytes = Picture::width;
    if (picture.indexed) {
        bytes = picture.indices;
    } else {
        row_bytes *= 3;
        bytes.resize(pixels * 3);
        // Red comes first: 0x123456 becomes the bytes 0x12, 0x34, 0x56.
        for (size_t i = 0; i < pixels; i++) {
            bytes[3 * i] = (uint8_t)(picture.rgb[i] >> 16);
            bytes[3 * i + 1] = (uint8_t)(picture.rgb[i] >> 8);
            bytes[3 * i + 2] = (uint8_t)picture.rgb[i];
        }
    }
    // Indices of any other length would not match the row pointers made below.
    if (bytes.size() != pixels * (picture.indexed ? 1 : 3)) {
        error = "the picture has the wrong size";
        return false;
    }
    std::vector<png_bytep> rows(Picture::height);
    for (int y = 0; y < Picture::height; y++)
        rows[y] = &bytes[y * row_bytes];

    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = strerror(errno);
        return false;
    }
    bool ok = write_png(file, picture, rows, error);
    // Closing flushes what stdio still buffers, so a write can fail as late as here; an earlier
    // libpng error keeps its own message.
    if (fclose(file) != 0 && ok) {
        error = strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace board
