#include "screen.h"

void show_stereogram()
{
}

void draw_guide_mark(std::int16_t, std::int16_t)
{
}

void plot_screen_pixel(std::int16_t, std::int16_t, std::int16_t)
{
}
