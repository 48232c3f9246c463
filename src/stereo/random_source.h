// The run's pseudo-random source: the C standard's sample generator, so a
// given seed gives the same dots on every platform and compiler.
#pragma once

#include <cstdint>

void seed_random_source(std::uint32_t seed);

// Uniform over 0 ... 32767.
std::int16_t draw_random();

// The next `count` values of draw_random, in order, into `values`.
void draw_random_values(std::int16_t* values, int count);
