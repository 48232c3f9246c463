// The run's pseudo-random source: the C standard's sample generator, so a
// given seed gives the same dots on every platform and compiler.
#pragma once

#include <cstdint>

void seed_random_source(std::uint32_t seed);

// Uniform over 0 ... 32767.
std::int16_t draw_random();

// The next `count` values of draw_random, in order, into `values`.
void draw_random_values(std::int16_t* values, int count);

// The source's state, so that work split over threads can take up the
// sequence where it stands: a state is a seed, and the values drawn after
// seeding with it are the ones the source would draw next.
std::uint32_t random_source_state();

// The state `steps` draws after `state`, in a few dozen multiplications
// however far it jumps.
std::uint32_t random_state_after(std::uint32_t state, std::uint64_t steps);

// draw_random_values from `state` instead of the run's source, which is left
// alone; returns the state after the last value.
std::uint32_t draw_random_values_from(std::uint32_t state, std::int16_t* values, int count);
