// Showing the stereogram: the picture copied to display memory and the two
// guide squares that help the eyes converge.
#pragma once

#include <cstdint>

// Graphics mode, the bitmap copied to the screen, both guide marks drawn on
// the screen and into mono_bitmap.
void show_stereogram();

// The same two guide marks drawn into mono_bitmap alone, for a run that shows
// nothing.
void mark_guides_unshown();

// A 10 x 10 white square over columns x-5 ... x+4 and rows y ... y+9, on the
// screen and in mono_bitmap.
void draw_guide_mark(std::int16_t x, std::int16_t y);

// Graphics mode and a picture of another size copied to the screen as it is,
// its guide marks already drawn: display_memory_bytes() of it, in the layout
// of the picture set_shown_picture was told of.
void show_picture_as_drawn(const std::uint8_t* picture);

// Turns one pixel of display memory on for any nonzero c.
void plot_screen_pixel(std::int16_t x, std::int16_t y, std::int16_t c);
