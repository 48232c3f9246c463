#include "random_source.h"

namespace {
std::uint32_t random_state = 1;
}

void seed_random_source(std::uint32_t seed)
{
    random_state = seed;
}

std::int16_t draw_random()
{
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<std::int16_t>((random_state >> 16) & 0x7FFF);
}
