// Where the picture goes on displays from smaller than the picture to 8K,
// with the size on the glass known and not, at the edges of each rule.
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
        // Smaller than the picture: cropped evenly, scale 1, said to be too small.
        {600, 400, 0, 1, -20, -40, true},
        {601, 400, 0, 1, -19, -40, true},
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
        {600, 400, 96, 1, -20, -40, true},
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
        const PictureLayout layout = lay_out_picture(d.width, d.height, d.dpi);
        EXPECT_EQ(layout.scale, d.scale);
        EXPECT_EQ(layout.left, d.left);
        EXPECT_EQ(layout.top, d.top);
        EXPECT_EQ(layout.too_small, d.too_small);
    }
}

// Every scale the glass allows, for DPIs on and around each boundary.
TEST(PictureLayout, DotPeriodCapAtEachBoundary)
{
    EXPECT_EQ(largest_scale_for_dpi(0), std::numeric_limits<int>::max());
    EXPECT_EQ(largest_scale_for_dpi(1e300), std::numeric_limits<int>::max());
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
