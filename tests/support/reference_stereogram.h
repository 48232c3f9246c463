// A straightforward stereogram generator, written from the floating-point
// description of the algorithm with no shortcuts. The real generator must make
// the same links and the same picture; the benchmark measures against it.
#pragma once

#include "stereo/picture_buffers.h"

#include <cstdint>

void reference_link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH]);

// Like generate_stereogram, into the given bitmap, without progress dots.
void reference_generate(std::uint8_t* bitmap);
