// Where a picture goes on displays from smaller than the picture to 8K,
// with the size on the glass known and not, at the edges of each rule: the
// classic 640 x 480 one and pictures of other sizes, whose guide squares a
// crop keeps on the display.
#include "platform/picture_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Display {
    int width;
    int height;
    double dpi; // 0: not known
    int scale;
    int left;
    int top;
    bool too_small;
};

TEST(PictureLayout, ScaleCentringAndTooSmallOverDisplays)
{
    const Display displays[] = {
        // Smaller than the picture: cropped evenly, scale 1, said to be too
        // small; but an even crop of a display 400 high would show rows 40
        // to 439 and lose the squares on rows 456 to 465, so the crop moves
        // down until they show, with 10 rows below them: rows 76 to 475.
        {600, 400, 0, 1, -20, -76, true},
        {601, 400, 0, 1, -19, -76, true},
        {640, 466, 0, 1, 0, -10, true},  // rows 10..475: 10 below the squares
        {640, 476, 0, 1, 0, -2, true},   // centred keeps them, and the 10 rows
        {640, 20, 0, 1, 0, -446, true},  // lower than the squares and room: just the squares
        {640, 9, 0, 1, 0, -235, true},   // lower than the squares: centred
        {275, 480, 0, 1, -182, 0, true}, // as narrow as the squares' span plus 5 either side
        {99, 480, 0, 1, -270, 0, true},  // narrower than the squares' span: centred
        {639, 480, 0, 1, 0, 0, true},
        {640, 479, 0, 1, 0, 0, true},
        {640, 479, 200, 1, 0, 0, true},
        {1920, 479, 0, 1, 640, 0, true},
        // Exactly the picture, and one pixel either side of each doubling.
        {640, 480, 0, 1, 0, 0, false},
        {641, 481, 0, 1, 0, 0, false},
        {1279, 960, 0, 1, 319, 240, false},
        {1280, 959, 0, 1, 320, 239, false},
        {1280, 960, 0, 2, 0, 0, false},
        {1281, 961, 0, 2, 0, 0, false},
        // Common desktops: the lower of the two quotients wins.
        {1024, 768, 0, 1, 192, 144, false},
        {1366, 768, 0, 1, 363, 144, false},
        {1920, 1080, 0, 2, 320, 60, false},
        {2560, 1440, 0, 3, 320, 0, false},
        {3840, 2160, 0, 4, 640, 120, false},
        {7680, 4320, 0, 9, 960, 0, false},
        {7680, 4319, 0, 8, 1280, 239, false},
        // The dot period held under 6 cm: 90 * scale * 2.54 / dpi < 6, so
        // scale s is allowed from 38.1 * s dpi on, not at it.
        {3840, 2160, 38.1, 1, 1600, 840, false},
        {3840, 2160, 76.2, 1, 1600, 840, false},
        {3840, 2160, 76.21, 2, 1280, 600, false},
        {3840, 2160, 96, 2, 1280, 600, false},
        {3840, 2160, 114.3, 2, 1280, 600, false},
        {3840, 2160, 114.31, 3, 960, 360, false},
        {3840, 2160, 152.4, 3, 960, 360, false},
        {3840, 2160, 152.41, 4, 640, 120, false},
        {7680, 4320, 96, 2, 3200, 1680, false},
        {7680, 4320, 163, 4, 2560, 1200, false},
        {7680, 4320, 342.9, 8, 1280, 240, false},
        {7680, 4320, 342.91, 9, 960, 0, false},
        // A cap above what fits changes nothing; a tiny DPI still shows scale 1.
        {1920, 1080, 600, 2, 320, 60, false},
        {1920, 1080, 1, 1, 640, 300, false},
        {600, 400, 96, 1, -20, -76, true},
        // A DPI that is not a positive number is unknown, not a cap.
        {3840, 2160, -96, 4, 640, 120, false},
        {3840, 2160, std::nan(""), 4, 640, 120, false},
        {3840, 2160, std::numeric_limits<double>::infinity(), 4, 640, 120, false},
        // A broken display size gives a layout, not a crash.
        {0, 0, 0, 1, -320, -240, true},
        {-5, 1080, 96, 1, -322, 300, true},
    };
    for (const Display& d : displays) {
        SCOPED_TRACE(testing::Message() << d.width << " x " << d.height << " at " << d.dpi << " dpi");
        const PictureLayout layout = lay_out_picture(ShownPicture{}, d.width, d.height, d.dpi);
        EXPECT_EQ(layout.scale, d.scale);
        EXPECT_EQ(layout.left, d.left);
        EXPECT_EQ(layout.top, d.top);
        EXPECT_EQ(layout.too_small, d.too_small);
    }
}

// A picture of width x height with 12 x 12 guide squares 90 apart, as the
// program draws them on an 800 x 600 picture, scaled with the picture's size.
ShownPicture picture_of(int width, int height, int side, int period)
{
    ShownPicture picture;
    picture.width = width;
    picture.height = height;
    picture.row_bytes = static_cast<std::size_t>(width + 7) / 8;
    const int left_centre = width / 2 - period / 2;
    picture.guide_left = left_centre - side / 2;
    picture.guide_right = left_centre + period - side / 2 + side;
    picture.guide_top = height * 19 / 20;
    picture.guide_bottom = picture.guide_top + side;
    picture.dot_period = period;
    return picture;
}

TEST(PictureLayout, PicturesOfOtherSizes)
{
    const ShownPicture p800 = picture_of(800, 600, 12, 90);       // squares on columns 349..450, rows 570..581
    const ShownPicture p4k = picture_of(3840, 2160, 60, 90);      // columns 1845..1994, rows 2052..2111
    const ShownPicture wide_eyes = picture_of(800, 600, 12, 360); // columns 214..585
    const ShownPicture tiny = picture_of(64, 64, 2, 90);          // squares partly off its sides
    ShownPicture no_guides = p800;
    no_guides.guide_right = no_guides.guide_left;
    ShownPicture guides_below = p800; // squares past the bottom edge: none on the picture
    guides_below.guide_top = guides_below.guide_bottom = 600;
    ShownPicture dot;
    dot.width = dot.height = 1;
    dot.row_bytes = 1;
    dot.guide_left = dot.guide_top = 0;
    dot.guide_right = dot.guide_bottom = 1;
    const struct {
        const char* name;
        ShownPicture picture;
        Display display;
    } cases[] = {
        {"800 x 600 exactly", p800, {800, 600, 0, 1, 0, 0, false}},
        {"800 x 600 centred", p800, {1920, 1080, 0, 1, 560, 240, false}},
        {"800 x 600 doubled", p800, {2560, 1440, 0, 2, 480, 120, false}},
        {"800 x 600 tripled", p800, {2400, 1800, 0, 3, 0, 0, false}},
        {"800 x 600, the period capped at 96 dpi", p800, {3840, 2160, 96, 2, 1120, 480, false}},
        {"a 360-pixel period capped at 96 dpi", wide_eyes, {3840, 2160, 96, 1, 1520, 780, false}},
        // Cropped: rows 194..593 keep the squares and 12 rows below them.
        {"800 x 600 on 600 x 400", p800, {600, 400, 0, 1, -100, -194, true}},
        {"800 x 600 one row short", p800, {800, 599, 0, 1, 0, 0, true}},
        {"800 x 600 without guide squares", no_guides, {600, 400, 0, 1, -100, -100, true}},
        {"800 x 600, its squares past the bottom", guides_below, {600, 400, 0, 1, -100, -100, true}},
        {"1 x 1", dot, {10, 12, 0, 10, 0, 1, false}},
        // The squares lie about the middle: an even crop keeps them across
        // where it can at all.
        {"a wide period on a narrow display", wide_eyes, {380, 600, 0, 1, -210, 0, true}},
        {"a wide period narrower than its squares", wide_eyes, {300, 600, 0, 1, -250, 0, true}},
        // 4K on an HD display: centred, the squares would be gone; the bottom
        // edge goes to the display's, as 48 rows are all there is below them.
        {"4K on HD", p4k, {1920, 1080, 0, 1, -960, -1080, true}},
        {"4K on 4K", p4k, {3840, 2160, 0, 1, 0, 0, false}},
        {"4K on 8K", p4k, {7680, 4320, 0, 2, 0, 0, false}},
        {"64 x 64 on HD", tiny, {1920, 1080, 0, 16, 448, 28, false}},
        {"64 x 64 on 63 x 63", tiny, {63, 63, 0, 1, 0, -1, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Display& d = c.display;
        const PictureLayout layout = lay_out_picture(c.picture, d.width, d.height, d.dpi);
        EXPECT_EQ(layout.scale, d.scale);
        EXPECT_EQ(layout.left, d.left);
        EXPECT_EQ(layout.top, d.top);
        EXPECT_EQ(layout.too_small, d.too_small);
        // Whatever the crop, both squares stay whole on the display where it
        // is at least as large as their span.
        const ShownPicture& p = c.picture;
        const bool guides = p.guide_right > p.guide_left && p.guide_bottom > p.guide_top;
        if (guides && d.width >= (p.guide_right - p.guide_left) * layout.scale) {
            EXPECT_GE(layout.left + p.guide_left * layout.scale, 0);
            EXPECT_LE(layout.left + p.guide_right * layout.scale, d.width);
        }
        if (guides && d.height >= (p.guide_bottom - p.guide_top) * layout.scale) {
            EXPECT_GE(layout.top + p.guide_top * layout.scale, 0);
            EXPECT_LE(layout.top + p.guide_bottom * layout.scale, d.height);
        }
    }
}

TEST(PictureLayout, WhatADisplayShows)
{
    const struct {
        int width;
        int height;
        std::size_t row_bytes;
        bool valid;
    } cases[] = {
        {640, 480, 80, true},     {1, 1, 1, true},          {8192, 8192, 1024, true}, {8193, 64, 1025, false},
        {64, 8193, 8, false},     {0, 64, 1, false},        {64, -1, 8, false},       {100, 10, 12, false},
        {100, 10, 13, true},      {100, 10, 16, true},      {64, 8192, 1025, false},
    };
    for (const auto& c : cases) {
        ShownPicture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.row_bytes = c.row_bytes;
        EXPECT_EQ(shown_picture_valid(picture), c.valid) << c.width << " x " << c.height << ", " << c.row_bytes;
    }
    EXPECT_EQ(picture_bytes(ShownPicture{}), 38400u);
    EXPECT_EQ(MAX_SHOWN_BYTES, 8u << 20);
}

// Every scale the glass allows, for DPIs on and around each boundary.
TEST(PictureLayout, DotPeriodCapAtEachBoundary)
{
    EXPECT_EQ(largest_scale_for_dpi(0), std::numeric_limits<int>::max());
    EXPECT_EQ(largest_scale_for_dpi(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(largest_scale_for_dpi(96, 0), std::numeric_limits<int>::max());
    EXPECT_EQ(largest_scale_for_dpi(96, -90), std::numeric_limits<int>::max());
    // A period twice as long halves the scale: 180 pixels stay under 6 cm
    // at scale s from 76.2 * s dpi on.
    for (int scale = 1; scale <= 10; ++scale) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(largest_scale_for_dpi(76.2 * (scale + 1), 180), scale);
        EXPECT_EQ(largest_scale_for_dpi(76.2 * (scale + 1) + 0.01, 180), scale + 1);
    }
    for (int scale = 1; scale <= 40; ++scale) {
        SCOPED_TRACE(scale);
        const double boundary = 38.1 * (scale + 1); // the period is exactly 6 cm at scale + 1
        EXPECT_EQ(largest_scale_for_dpi(boundary), scale);
        EXPECT_EQ(largest_scale_for_dpi(std::nextafter(boundary, 0.0)), scale);
        EXPECT_EQ(largest_scale_for_dpi(boundary + 0.01), scale + 1);
        // The scale given is the largest whose 90-pixel period on the glass
        // stays under 6 cm.
        for (double dpi : {std::nextafter(boundary, 0.0), boundary, boundary + 0.01}) {
            SCOPED_TRACE(dpi);
            const int given = largest_scale_for_dpi(dpi);
            const auto period_cm = [dpi](int s) { return 90.0 * s * 2.54 / dpi; };
            EXPECT_LT(period_cm(given), 6.0);
            EXPECT_GE(period_cm(given + 1), 6.0 - 1e-9);
        }
    }
}

} // namespace
