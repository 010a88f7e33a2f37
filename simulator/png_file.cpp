#include "simulator/png_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <png.h>

#include <memory>
#include <vector>

namespace ksim {
namespace {

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};

// libpng reports errors by longjmp; this writer keeps the reason for the caller.
void on_png_error(png_structp png, png_const_charp message)
{
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

bool write_rows(FILE *file, const sim::Frame &frame, std::vector<png_bytep> &rows, std::string &error)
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
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool save_png(const std::string &path, const sim::Frame &frame, std::string &error)
{
    error.clear();
    if (frame.width <= 0 || frame.height <= 0 || frame.rgb.size() != (size_t)frame.width * frame.height) {
        error = "the frame has no picture";
        return false;
    }
    std::vector<unsigned char> bytes((size_t)frame.width * frame.height * 3);
    for (size_t i = 0; i < frame.rgb.size(); i++) {
        bytes[3 * i] = (unsigned char)(frame.rgb[i] >> 16);
        bytes[3 * i + 1] = (unsigned char)(frame.rgb[i] >> 8);
        bytes[3 * i + 2] = (unsigned char)frame.rgb[i];
    }
    std::vector<png_bytep> rows(frame.height);
    for (int y = 0; y < frame.height; y++)
        rows[y] = &bytes[(size_t)y * frame.width * 3];

    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) {
        error = strerror(errno);
        return false;
    }
    if (!write_rows(file.get(), frame, rows, error))
        return false;
    if (fflush(file.get()) != 0 || ferror(file.get())) {
        error = strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ksim
