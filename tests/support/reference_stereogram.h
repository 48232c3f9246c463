// A straightforward stereogram generator, written from the floating-point
// description of the published algorithm with no shortcuts. The real
// generator must make the same links and the same picture; the benchmark
// measures against it.
#pragma once

#include "stereo/picture_buffers.h"

#include <cstdint>
#include <vector>

void reference_link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH]);

// Like generate_stereogram, into the given bitmap, without progress dots.
void reference_generate(std::uint8_t* bitmap);

// The links of a row of depth bytes for an eye separation in pixels and a
// depth factor mu; outside the row is background.
std::vector<int> reference_links(const std::vector<std::uint8_t>& row, double eye_separation, double mu);

// One row coloured right to left with draw_random, one value per free pixel:
// 0 dark, 1 lit.
std::vector<int> reference_colours(const std::vector<int>& same_as);
