/*
 * Computes which pixels of a row must share a colour, then colours them, one row at a time. Depths
 * become links, each pointing to the pixel itself or to one further right, and colours are then
 * handed along the links from the right. Colouring draws from the program's shared random source,
 * so seed and row order decide the picture.
 */
#include "reference_stereogram.h"

#include "stereo/random_source.h"
#include "stereo/stereogram.h"

namespace {

double depth_value(std::uint8_t d)
{
    // 255 comes out just below 1.
    return d * 0.392156862 * 0.01;
}

// Whether the point at x is seen by both eyes: at each step t its sight line
// must pass strictly above the pixels t to either side, until it reaches the
// near plane.
bool visible(const std::vector<std::uint8_t>& row, int x, double z, double mu, double mu_e)
{
    auto at = [&](int i) { return i < 0 || i >= static_cast<int>(row.size()) ? 0.0 : depth_value(row[i]); };
    int t = 1;
    bool seen = false;
    float zt = 0.0f;
    do {
        // Kept as float on purpose of exact agreement: a wider type could decide near ties
        // differently. With z = 0, mu = 0.5 and eyes 20 it goes 0.4, 0.8, 1.2 and stops.
        zt = static_cast<float>((2.0 - mu * z) * 2.0 * t / mu_e + z);
        seen = at(x - t) < static_cast<double>(zt) && at(x + t) < static_cast<double>(zt);
        ++t;
    } while (seen && zt < 1.0f);
    return seen;
}

} // namespace

std::vector<int> reference_links(const std::vector<std::uint8_t>& row, double eye_separation, double mu)
{
    const int width = static_cast<int>(row.size());
    std::vector<int> same_as(row.size());
    for (int x = 0; x < width; ++x) {
        same_as[x] = x;
    }
    for (int x = 0; x < width; ++x) {
        double z = depth_value(row[x]);
        double mu_z = mu * z;
        int s = static_cast<int>((1.0 - mu_z) * eye_separation / (2.0 - mu_z) + 0.5);
        // An odd s puts the extra pixel on the right: 51 gives x - 25 and x + 26.
        int left = x - s / 2;
        int right = left + s;
        if (left < 0 || right > width - 1 || !visible(row, x, z, mu, mu * eye_separation)) {
            continue;
        }
        // Merges with an existing link. If 10 points to 30, adding 10-50 links 30 to 50, while
        // adding 10-20 links 20 to 30.
        for (int k = same_as[left]; k != left && k != right; k = same_as[left]) {
            if (k < right) {
                left = k;
            } else {
                left = right;
                right = k;
            }
        }
        same_as[left] = right;
    }
    return same_as;
}

std::vector<int> reference_colours(const std::vector<int>& same_as)
{
    std::vector<int> colours(same_as.size());
    for (int x = static_cast<int>(same_as.size()) - 1; x >= 0; --x) {
        // The linked pixel lies further right, so it already has its colour. A draw of 16383 gives
        // 0, 16384 gives 1.
        colours[x] = same_as[x] == x ? 2 * draw_random() / 32768 : colours[same_as[x]];
    }
    return colours;
}

void reference_link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH])
{
    std::vector<std::uint8_t> row(SCREEN_WIDTH);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        // Every column pointer must be set beforehand.
        row[x] = depth_map[x][y];
    }
    auto links = reference_links(row, EYE_SEPARATION, DEPTH_OF_FIELD);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        same_as[x] = static_cast<std::int16_t>(links[x]);
    }
}

void reference_generate(std::uint8_t* bitmap)
{
    std::int16_t same_as[SCREEN_WIDTH];
    for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        reference_link_row(y, same_as);
        std::vector<int> links(same_as, same_as + SCREEN_WIDTH);
        auto colours = reference_colours(links);
        for (std::int16_t x = 0; x < SCREEN_WIDTH; ++x) {
            set_bitmap_pixel(x, y, static_cast<std::int16_t>(colours[x]), bitmap);
        }
    }
}
