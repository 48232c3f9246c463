#include "screen.h"

#include "platform/video.h"
#include "stereo/picture_buffers.h"

#include <cstring>
#include <initializer_list>

namespace {
// Two squares 90 pixels apart, the dot period of the background plane:
// fusing them into three guides the eyes to the right convergence.
constexpr std::int16_t GUIDE_LEFT_X = SCREEN_WIDTH / 2 - 45;
constexpr std::int16_t GUIDE_RIGHT_X = SCREEN_WIDTH / 2 + 45;
constexpr std::int16_t GUIDE_Y = SCREEN_HEIGHT * 19 / 20;

// The picture displays are told of unless told otherwise is this one.
constexpr ShownPicture CLASSIC;
static_assert(picture_bytes(CLASSIC) == BITMAP_BYTES && CLASSIC.width == SCREEN_WIDTH &&
                  CLASSIC.height == SCREEN_HEIGHT && CLASSIC.row_bytes == BITMAP_ROW_BYTES,
              "the bitmap is shown by copying it unchanged");
static_assert(CLASSIC.guide_left == GUIDE_LEFT_X - 5 && CLASSIC.guide_right == GUIDE_RIGHT_X + 5 &&
                  CLASSIC.guide_top == GUIDE_Y && CLASSIC.guide_bottom == GUIDE_Y + 10 &&
                  CLASSIC.dot_period == GUIDE_RIGHT_X - GUIDE_LEFT_X,
              "a display keeps the guide squares where they are drawn");
} // namespace

void show_stereogram()
{
    set_graphics_mode();
    std::memcpy(display_memory(), mono_bitmap, BITMAP_BYTES);
    draw_guide_mark(GUIDE_LEFT_X, GUIDE_Y);
    draw_guide_mark(GUIDE_RIGHT_X, GUIDE_Y);
}

void show_picture_as_drawn(const std::uint8_t* picture)
{
    set_graphics_mode();
    std::memcpy(display_memory(), picture, display_memory_bytes());
}

void mark_guides_unshown()
{
    for (const std::int16_t x : {GUIDE_LEFT_X, GUIDE_RIGHT_X}) {
        for (int r = GUIDE_Y; r <= GUIDE_Y + 9; ++r) {
            for (int k = x - 5; k <= x + 4; ++k) {
                set_bitmap_pixel(static_cast<std::int16_t>(k), static_cast<std::int16_t>(r), 1, mono_bitmap);
            }
        }
    }
}

void draw_guide_mark(std::int16_t x, std::int16_t y)
{
    for (int r = y; r <= y + 9; ++r) {
        for (int k = x - 5; k <= x + 4; ++k) {
            plot_screen_pixel(static_cast<std::int16_t>(k), static_cast<std::int16_t>(r), 1);
            set_bitmap_pixel(static_cast<std::int16_t>(k), static_cast<std::int16_t>(r), 1, mono_bitmap);
        }
    }
}

void plot_screen_pixel(std::int16_t x, std::int16_t y, std::int16_t c)
{
    // Display memory has the bitmap's layout, so a pixel is set the same way.
    set_bitmap_pixel(x, y, c, display_memory());
}
