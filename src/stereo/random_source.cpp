/*
 * Produces one pseudo-random sequence from a single shared state, either a value at a time or in
 * bulk. Both ways leave the state at the last value handed out, so calls to them can be mixed
 * freely without skipping or repeating a value. The state has no lock, so concurrent draws would
 * race.
 */
#include "random_source.h"

#include "processor.h"

#include <utility>

namespace {

constexpr std::uint32_t MULTIPLIER = 1103515245u;
constexpr std::uint32_t INCREMENT = 12345u;

std::uint32_t random_state = 1;

std::uint32_t step(std::uint32_t state)
{
    // Unsigned arithmetic wraps, which gives the modulo 2^32 for free.
    return state * MULTIPLIER + INCREMENT;
}

std::int16_t value_of(std::uint32_t state)
{
    return static_cast<std::int16_t>((state >> 16) & 0x7FFF);
}

// LANES steps at once: state -> state * JUMP_MULTIPLIER + JUMP_INCREMENT (mod 2^32).
constexpr int LANES = 8;
// Composes the step with itself: after two rounds the pair is M * M and I * M + I, which is what
// two single steps do to a state.
constexpr auto jump = [] {
    std::uint32_t multiplier = 1, increment = 0;
    for (int i = 0; i < LANES; ++i) {
        multiplier *= MULTIPLIER;
        increment = increment * MULTIPLIER + INCREMENT;
    }
    return std::pair{multiplier, increment};
}();
constexpr std::uint32_t JUMP_MULTIPLIER = jump.first;
constexpr std::uint32_t JUMP_INCREMENT = jump.second;

} // namespace

void seed_random_source(std::uint32_t seed)
{
    random_state = seed;
}

std::int16_t draw_random()
{
    random_state = step(random_state);
    return value_of(random_state);
}

namespace {

[[gnu::always_inline]] inline void draw_in_lanes(std::int16_t* values, int count)
{
    // Interleaved chains, each jumping LANES steps, give the same sequence
    // without waiting on one multiplication after another.
    std::uint32_t lanes[LANES];
    std::uint32_t state = random_state;
    // Lane k starts k + 1 steps ahead, so the lanes together hold the next eight states.
    for (auto& lane : lanes) {
        state = step(state);
        lane = state;
    }
    // With a count of 0 this writes the state back unchanged.
    std::uint32_t last = random_state;
    int i = 0;
    for (; i + LANES <= count; i += LANES) {
        for (int k = 0; k < LANES; ++k) {
            values[i + k] = value_of(lanes[k]);
        }
        last = lanes[LANES - 1];
        for (auto& lane : lanes) {
            lane = lane * JUMP_MULTIPLIER + JUMP_INCREMENT;
        }
    }
    // The remainder is under eight values. For a count of 10, lanes 0 and 1 supply values 8 and 9,
    // and lane 1 becomes the state.
    for (int k = 0; i < count; ++i, ++k) {
        values[i] = value_of(lanes[k]);
        last = lanes[k];
    }
    random_state = last;
}

// Wider vectors where the processor has them; the sequence is the same.
#ifdef TAVELIN_AVX2_DISPATCH
[[gnu::target("avx2")]] void draw_in_avx2_lanes(std::int16_t* values, int count)
{
    // Forced inlining compiles the shared loop here for AVX2, so it must run only after the
    // processor check.
    draw_in_lanes(values, count);
}
#endif

} // namespace

void draw_random_values(std::int16_t* values, int count)
{
#ifdef TAVELIN_AVX2_DISPATCH
    if (processor_has_avx2()) {
        draw_in_avx2_lanes(values, count);
        return;
    }
#endif
    draw_in_lanes(values, count);
}
