// Where the 640 x 480 picture goes on a display: the whole scale, the place of
// its top-left corner, and whether the display is too small to hold it. Pure
// arithmetic, shared by every window and the page, so that they all agree.
#pragma once

constexpr int LAYOUT_PICTURE_WIDTH = 640;
constexpr int LAYOUT_PICTURE_HEIGHT = 480;

struct PictureLayout {
    // Each picture pixel becomes a square of scale x scale display pixels.
    int scale = 1;
    // The picture's top-left corner on the display. Centred; negative when
    // the display is smaller than the picture, which is then cropped evenly.
    int left = 0;
    int top = 0;
    // The display is narrower than 640 or lower than 480 pixels.
    bool too_small = false;
};

// The largest scale at which the background's dot period (90 picture pixels)
// stays under 6 cm on the glass, at least 1. Eyes cannot fuse dots wider apart
// than they are. A horizontal_dpi that is not a positive number means the
// size on the glass is unknown: no cap (a very large number).
int largest_scale_for_dpi(double horizontal_dpi);

// The layout on a display of width x height pixels: the largest whole scale
// that fits, capped by largest_scale_for_dpi, never below 1.
PictureLayout lay_out_picture(int width, int height, double horizontal_dpi = 0);
