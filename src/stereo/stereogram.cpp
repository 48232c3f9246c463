#include "stereogram.h"

#include "random_source.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Depth values are taken in steps of 1/255 (well, 0.392156862 %), and the
// separation is rounded half up. The table is exact: no value before rounding
// comes near a half.
constexpr std::int16_t separation_formula(int depth)
{
    double z = depth * 0.392156862 * 0.01;
    double mu_z = DEPTH_OF_FIELD * z;
    return static_cast<std::int16_t>((1.0 - mu_z) * EYE_SEPARATION / (2.0 - mu_z) + 0.5);
}

constexpr auto separation_table = [] {
    std::array<std::int16_t, 256> table{};
    for (int d = 0; d < 256; ++d) {
        table[static_cast<std::size_t>(d)] = separation_formula(d);
    }
    return table;
}();

// The hidden-surface test in whole numbers. In units of depth bytes the line
// of sight from a pixel of depth d rises by (1530 - d) / 90 per pixel of
// distance, and a neighbour of depth n lets the pixel be seen at distance t
// exactly when 90 n <= 90 d + (1530 - d) t. The test stops once the sight line
// reaches the near plane (22950 = 90 * 255); since no neighbour can exceed
// that, the steps beyond the stop always pass and may be run all the same,
// which keeps the loop free of branches. Depth 0 needs the most steps, 15.
constexpr int MAX_STEPS = 15;
constexpr int PAD = 16; // >= MAX_STEPS, so every neighbour read stays in the row buffer

void find_hidden(const std::uint8_t* row, std::uint8_t* hidden)
{
    alignas(32) std::uint16_t sight[SCREEN_WIDTH];
    alignas(32) std::uint16_t rise[SCREEN_WIDTH];
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        std::uint16_t d = row[x];
        sight[x] = static_cast<std::uint16_t>(90 * d);
        rise[x] = static_cast<std::uint16_t>(1530 - d);
        hidden[x] = 0;
    }
    for (int t = 1; t <= MAX_STEPS; ++t) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // At most 22950 + 15 * 1530, inside 16 bits.
            sight[x] = static_cast<std::uint16_t>(sight[x] + rise[x]);
            std::uint16_t nearer = std::max(row[x - t], row[x + t]);
            hidden[x] |= static_cast<std::uint8_t>(90 * nearer > sight[x]);
        }
    }
}

} // namespace

std::int16_t stereo_separation(std::uint8_t depth)
{
    return separation_table[depth];
}

void link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH])
{
    alignas(32) std::uint8_t padded[PAD + SCREEN_WIDTH + PAD] = {};
    std::uint8_t* row = padded + PAD;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        row[x] = depth_map[x][y];
    }
    alignas(32) std::uint8_t hidden[SCREEN_WIDTH];
    find_hidden(row, hidden);

    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        same_as[x] = static_cast<std::int16_t>(x);
    }
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        int s = separation_table[row[x]];
        int left = x - s / 2;
        int right = left + s;
        if (left < 0 || right >= SCREEN_WIDTH || hidden[x]) {
            continue;
        }
        // Links already made end at or before `right`, so this walk only
        // moves rightwards and stops at a free pixel or one linked to `right`.
        while (same_as[left] != left && same_as[left] != right) {
            left = same_as[left];
        }
        same_as[left] = static_cast<std::int16_t>(right);
    }
}

void generate_stereogram()
{
    std::int16_t same_as[SCREEN_WIDTH];
    std::int16_t row_bits[SCREEN_WIDTH];
    for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        link_row(y, same_as);
        for (std::int16_t x = SCREEN_WIDTH - 1; x >= 0; --x) {
            if (same_as[x] == x) {
                row_bits[x] = draw_random() >= 16384 ? 1 : 0;
            } else {
                row_bits[x] = row_bits[same_as[x]];
            }
            set_bitmap_pixel(x, y, row_bits[x], mono_bitmap);
        }
        std::putchar('.');
    }
}
