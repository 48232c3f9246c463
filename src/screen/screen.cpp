#include "screen.h"

#include "platform/video.h"
#include "stereo/picture_buffers.h"

#include <cstring>
#include <initializer_list>

static_assert(DISPLAY_MEMORY_BYTES == BITMAP_BYTES, "the bitmap is shown by copying it unchanged");

namespace {
// Two squares 90 pixels apart, the dot period of the background plane:
// fusing them into three guides the eyes to the right convergence.
constexpr std::int16_t GUIDE_LEFT_X = SCREEN_WIDTH / 2 - 45;
constexpr std::int16_t GUIDE_RIGHT_X = SCREEN_WIDTH / 2 + 45;
constexpr std::int16_t GUIDE_Y = SCREEN_HEIGHT * 19 / 20;
} // namespace

void show_stereogram()
{
    set_graphics_mode();
    std::memcpy(display_memory(), mono_bitmap, BITMAP_BYTES);
    draw_guide_mark(GUIDE_LEFT_X, GUIDE_Y);
    draw_guide_mark(GUIDE_RIGHT_X, GUIDE_Y);
}

void show_bitmap_as_drawn()
{
    set_graphics_mode();
    std::memcpy(display_memory(), mono_bitmap, BITMAP_BYTES);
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
