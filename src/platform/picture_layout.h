// Where a 1-bit picture goes on a display: the whole scale, the place of its
// top-left corner, and whether the display is too small to hold it. Pure
// arithmetic, shared by every window, the terminal and the page, so that they
// all agree.
#pragma once

#include <cstddef>

// The picture a display shows, as the program made it: its size, the box
// around its two guide squares, and the background's dot period, which is
// how far apart those squares are. The defaults describe the classic 640 x 480
// picture with its 10 x 10 squares 90 pixels apart.
struct ShownPicture {
    int width = 640;
    int height = 480;
    // Rows of (width + 7) / 8 bytes, most significant bit leftmost, set white.
    std::size_t row_bytes = 80;
    // Columns guide_left ... guide_right - 1 and rows guide_top ...
    // guide_bottom - 1 hold both squares; an empty box for a picture without.
    int guide_left = 270;
    int guide_top = 456;
    int guide_right = 370;
    int guide_bottom = 466;
    int dot_period = 90;
};

// The largest picture a display shows: 8192 x 8192 pixels, 8 MiB.
inline constexpr int MAX_SHOWN_SIDE = 8192;
inline constexpr std::size_t MAX_SHOWN_BYTES = std::size_t{MAX_SHOWN_SIDE} / 8 * MAX_SHOWN_SIDE;

// The bytes of a picture's rows: row_bytes x height.
constexpr std::size_t picture_bytes(const ShownPicture& picture)
{
    return picture.height > 0 ? picture.row_bytes * static_cast<std::size_t>(picture.height) : 0;
}

// Sides from 1 to MAX_SHOWN_SIDE, rows long enough for the width and at most
// MAX_SHOWN_BYTES in all.
bool shown_picture_valid(const ShownPicture& picture);

struct PictureLayout {
    // Each picture pixel becomes a square of scale x scale display pixels.
    int scale = 1;
    // The picture's top-left corner on the display. Centred; negative when
    // the display is smaller than the picture, which is then cropped evenly,
    // but never so that the guide squares go: then the crop keeps them.
    int left = 0;
    int top = 0;
    // The display is narrower or lower than the picture.
    bool too_small = false;
};

// The largest scale at which a dot period of dot_period picture pixels stays
// under 6 cm on the glass, at least 1. Eyes cannot fuse dots wider apart than
// they are. A horizontal_dpi that is not a positive number means the size on
// the glass is unknown: no cap (a very large number); so is a period that is
// not a positive number.
int largest_scale_for_dpi(double horizontal_dpi, int dot_period = 90);

// The layout of picture on a display of width x height pixels: the largest
// whole scale that fits, capped by largest_scale_for_dpi, never below 1.
PictureLayout lay_out_picture(const ShownPicture& picture, int width, int height, double horizontal_dpi = 0);
