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

[[gnu::always_inline]] inline std::uint32_t draw_in_lanes(std::uint32_t from, std::int16_t* values, int count)
{
    // Interleaved chains, each jumping LANES steps, give the same sequence
    // without waiting on one multiplication after another.
    std::uint32_t lanes[LANES];
    std::uint32_t state = from;
    for (auto& lane : lanes) {
        state = step(state);
        lane = state;
    }
    std::uint32_t last = from;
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
    for (int k = 0; i < count; ++i, ++k) {
        values[i] = value_of(lanes[k]);
        last = lanes[k];
    }
    return last;
}

// Wider vectors where the processor has them; the sequence is the same.
#ifdef TAVELIN_AVX2_DISPATCH
[[gnu::target("avx2")]] std::uint32_t draw_in_avx2_lanes(std::uint32_t from, std::int16_t* values, int count)
{
    return draw_in_lanes(from, values, count);
}
#endif

} // namespace

std::uint32_t draw_random_values_from(std::uint32_t state, std::int16_t* values, int count)
{
#ifdef TAVELIN_AVX2_DISPATCH
    if (processor_has_avx2()) {
        return draw_in_avx2_lanes(state, values, count);
    }
#endif
    return draw_in_lanes(state, values, count);
}

void draw_random_values(std::int16_t* values, int count)
{
    random_state = draw_random_values_from(random_state, values, count);
}

std::uint32_t random_source_state()
{
    return random_state;
}

std::uint32_t random_state_after(std::uint32_t state, std::uint64_t steps)
{
    // Jumps of 1, 2, 4, ... steps, each the one before composed with itself:
    // x -> a x + c twice is x -> a^2 x + (a c + c).
    std::uint32_t multiplier = MULTIPLIER, increment = INCREMENT;
    for (; steps != 0; steps >>= 1) {
        if (steps & 1u) {
            state = state * multiplier + increment;
        }
        increment = increment * multiplier + increment;
        multiplier *= multiplier;
    }
    return state;
}
