#include "picture_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// A period within a billionth of 6 cm counts as 6 cm: DPI values such as 114.3
// are not exact in binary, and must not tip the scale either way.
constexpr double TOLERANCE = 1e-9;
constexpr double MAX_DOT_PERIOD_CM = 6.0;
constexpr double HUNDREDTHS_CM_PER_INCH = 254.0;

// Where the picture starts along one edge of the display: display pixels
// across, the picture's extent and its guide squares' span [guide_from,
// guide_to) in display pixels. Centred; when cropped, moved only as far as
// keeps the squares whole on the display with up to `room` of the picture
// beside them, or whole at least. In 64 bits: a hostile or broken size near
// INT_MIN must not overflow.
long long place_on_edge(long long display, long long extent, long long guide_from, long long guide_to,
                        long long room)
{
    const long long centred = (display - extent) / 2;
    if (extent <= display || guide_to <= guide_from) {
        return centred;
    }
    // The part to keep in view is [near, far) of the picture: the picture
    // may start from display - far up to -near, and a cropped edge never
    // shows black.
    for (const long long beside : {room, 0LL}) {
        const long long near = std::max(0LL, guide_from - beside);
        const long long far = std::min(extent, guide_to + beside);
        const long long lowest = std::max(display - extent, -near);
        const long long highest = std::min(0LL, display - far);
        if (lowest <= highest) {
            return std::clamp(centred, lowest, highest);
        }
    }
    return centred;
}
} // namespace

bool shown_picture_valid(const ShownPicture& picture)
{
    return picture.width >= 1 && picture.width <= MAX_SHOWN_SIDE && picture.height >= 1 &&
           picture.height <= MAX_SHOWN_SIDE && picture.row_bytes >= static_cast<std::size_t>(picture.width + 7) / 8 &&
           picture.row_bytes <= MAX_SHOWN_BYTES / static_cast<std::size_t>(picture.height);
}

int largest_scale_for_dpi(double horizontal_dpi, int dot_period)
{
    if (!(horizontal_dpi > 0) || !std::isfinite(horizontal_dpi) || dot_period <= 0) {
        return INT_MAX;
    }
    // The period at scale s is s * period / dpi inches, s * period * 254 / dpi
    // hundredths of a cm; it must stay under 600 of them.
    const double per_scale = dot_period * HUNDREDTHS_CM_PER_INCH;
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

PictureLayout lay_out_picture(const ShownPicture& picture, int width, int height, double horizontal_dpi)
{
    PictureLayout layout;
    const int picture_width = std::max(1, picture.width);
    const int picture_height = std::max(1, picture.height);
    const int fits = std::min(width / picture_width, height / picture_height);
    layout.scale = std::max(1, std::min(fits, largest_scale_for_dpi(horizontal_dpi, picture.dot_period)));
    const long long scale = layout.scale;
    // Room of a square's height beside the squares, where the picture has it.
    // Without squares (an empty box), an empty span on both edges.
    const bool guides = picture.guide_right > picture.guide_left && picture.guide_bottom > picture.guide_top;
    const long long room = static_cast<long long>(picture.guide_bottom - picture.guide_top) * scale;
    layout.left = static_cast<int>(place_on_edge(width, picture_width * scale, guides ? picture.guide_left * scale : 0,
                                                 guides ? picture.guide_right * scale : 0, room));
    layout.top = static_cast<int>(place_on_edge(height, picture_height * scale, guides ? picture.guide_top * scale : 0,
                                                guides ? picture.guide_bottom * scale : 0, room));
    layout.too_small = width < picture_width || height < picture_height;
    return layout;
}
