// Turns the depth map into a random-dot stereogram in the mono bitmap.
#pragma once

#include "picture_buffers.h"

#include <cstdint>

inline constexpr double EYE_SEPARATION = 180.0;  // E, in pixels
inline constexpr double DEPTH_OF_FIELD = 0.333333333; // mu

// Dot separation in pixels for a depth byte: 90 at depth 0 down to 72 at 255.
std::int16_t stereo_separation(std::uint8_t depth);

// The links of row y: same_as[x] == x for a free pixel, otherwise the pixel
// to its right whose colour pixel x must take.
void link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH]);

// All 480 rows into mono_bitmap, writing one "." to standard output per row.
void generate_stereogram();
