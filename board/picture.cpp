/*
 * Writes a picture as a PNG through the simulator's writers: an indexed page keeps its indices and
 * colour table, anything else goes out as an RGB frame.
 */
#include "board/picture.h"

#include "platform/simulated/display.h"
#include "simulator/png_file.h"

namespace board {

bool save_picture(const std::string &path, const Picture &picture, std::string &error)
{
    if (picture.indexed)
        return ksim::save_indexed_png(path, Picture::width, Picture::height, picture.indices, picture.palette, error);
    sim::Frame frame;
    frame.width = Picture::width;
    frame.height = Picture::height;
    frame.rgb = picture.rgb;
    return ksim::save_png(path, frame, error);
}

}  // namespace board
