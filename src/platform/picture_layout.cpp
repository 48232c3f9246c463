#include "picture_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr double DOT_PERIOD_PIXELS = 90.0;
// A period within a billionth of 6 cm counts as 6 cm: DPI values such as 114.3
// are not exact in binary, and must not tip the scale either way.
constexpr double TOLERANCE = 1e-9;
constexpr double MAX_DOT_PERIOD_CM = 6.0;
constexpr double HUNDREDTHS_CM_PER_INCH = 254.0;
} // namespace

int largest_scale_for_dpi(double horizontal_dpi)
{
    if (!(horizontal_dpi > 0) || !std::isfinite(horizontal_dpi)) {
        return INT_MAX;
    }
    // The period at scale s is s * 90 / dpi inches, s * 90 * 254 / dpi
    // hundredths of a cm; it must stay under 600 of them.
    const double per_scale = DOT_PERIOD_PIXELS * HUNDREDTHS_CM_PER_INCH;
    const double limit = MAX_DOT_PERIOD_CM * 100.0 * horizontal_dpi * (1.0 - TOLERANCE);
    if (limit / per_scale >= INT_MAX) {
        return INT_MAX;
    }
    double scale = std::floor(limit / per_scale);
    while (scale >= 1 && scale * per_scale >= limit) {
        scale -= 1;
    }
    while ((scale + 1) * per_scale < limit) {
        scale += 1;
    }
    return std::max(1, static_cast<int>(scale));
}

PictureLayout lay_out_picture(int width, int height, double horizontal_dpi)
{
    PictureLayout layout;
    const int fits = std::min(width / LAYOUT_PICTURE_WIDTH, height / LAYOUT_PICTURE_HEIGHT);
    layout.scale = std::max(1, std::min(fits, largest_scale_for_dpi(horizontal_dpi)));
    // In 64 bits: a hostile or broken size near INT_MIN must not overflow.
    const long long spare_x = static_cast<long long>(width) - static_cast<long long>(LAYOUT_PICTURE_WIDTH) * layout.scale;
    const long long spare_y = static_cast<long long>(height) - static_cast<long long>(LAYOUT_PICTURE_HEIGHT) * layout.scale;
    layout.left = static_cast<int>(spare_x / 2);
    layout.top = static_cast<int>(spare_y / 2);
    layout.too_small = width < LAYOUT_PICTURE_WIDTH || height < LAYOUT_PICTURE_HEIGHT;
    return layout;
}
