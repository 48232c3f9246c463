/*
 * Builds the stereogram one row at a time. For a row, reference_link_row starts with each pixel
 * linked to itself, then links the pairs of pixels that show the same point to the two eyes,
 * leaving out pairs off the row or hidden by nearer depths. reference_generate turns the links
 * into bits, copying a linked pixel's bit and drawing a random one for the rest. Both read the
 * shared depth_map, which must be filled first.
 */
#include "reference_stereogram.h"

#include "stereo/random_source.h"
#include "stereo/stereogram.h"

namespace {

double depth_value(std::uint8_t d)
{
    return d * 0.392156862 * 0.01;
}

// Steps outwards from x on both sides, with zt rising at each step, until a depth reaches zt or zt
// reaches 1.
bool visible(std::int16_t x, std::int16_t y, double z)
{
    const double mu = DEPTH_OF_FIELD;
    const double mu_e = DEPTH_OF_FIELD * EYE_SEPARATION;
    std::int16_t t = 1;
    bool seen = false;
    float zt = 0.0f;
    do {
        zt = static_cast<float>((2.0 - mu * z) * 2.0 * t / mu_e + z);
        seen = depth_value(depth_map[x - t][y]) < static_cast<double>(zt) &&
               depth_value(depth_map[x + t][y]) < static_cast<double>(zt);
        ++t;
    } while (seen && zt < 1.0f);
    return seen;
}

} // namespace

void reference_link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH])
{
    for (std::int16_t x = 0; x < SCREEN_WIDTH; ++x) {
        same_as[x] = x;
    }
    for (std::int16_t x = 0; x < SCREEN_WIDTH; ++x) {
        double z = depth_value(depth_map[x][y]);
        double mu_z = DEPTH_OF_FIELD * z;
        auto s = static_cast<std::int16_t>((1.0 - mu_z) * EYE_SEPARATION / (2.0 - mu_z) + 0.5);
        auto left = static_cast<std::int16_t>(x - s / 2);
        auto right = static_cast<std::int16_t>(left + s);
        if (left < 0 || right > SCREEN_WIDTH - 1 || !visible(x, y, z)) {
            continue;
        }
        // Follows existing links to the end of the chain, so none is overwritten: with 10 to 14
        // present, the pair 10 and 18 adds 14 to 18.
        while (same_as[left] != left && same_as[left] != right) {
            left = same_as[left];
        }
        same_as[left] = right;
    }
}

void reference_generate(std::uint8_t* bitmap)
{
    std::int16_t same_as[SCREEN_WIDTH];
    std::int16_t row_bits[SCREEN_WIDTH];
    for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        reference_link_row(y, same_as);
        // One draw for each unlinked pixel, so the visiting order decides the picture.
        for (std::int16_t x = SCREEN_WIDTH - 1; x >= 0; --x) {
            row_bits[x] = same_as[x] == x ? static_cast<std::int16_t>(2 * draw_random() / 32768)
                                          : row_bits[same_as[x]];
            set_bitmap_pixel(x, y, row_bits[x], bitmap);
        }
    }
}
