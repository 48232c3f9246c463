#include "stereogram.h"

#include "processor.h"
#include "random_source.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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
// which keeps the loop free of branches. Capping the sight line at 22950
// changes no outcome and keeps every value inside a signed 16-bit lane.
// Depth 0 needs the most steps, 15.
constexpr int MAX_STEPS = 15;
constexpr int PAD = 16; // >= MAX_STEPS, so every neighbour read stays in the row buffer
constexpr std::int16_t NEAR_PLANE = 90 * 255;

// One row of depth bytes with zero padding on both sides.
using PaddedRow = std::uint8_t[PAD + SCREEN_WIDTH + PAD];

[[gnu::always_inline]] inline void find_hidden_in_lanes(const std::uint8_t* row, std::int16_t* hidden)
{
    alignas(32) std::int16_t padded90[PAD + SCREEN_WIDTH + PAD];
    for (int i = 0; i < PAD + SCREEN_WIDTH + PAD; ++i) {
        padded90[i] = static_cast<std::int16_t>(90 * row[i - PAD]);
    }
    const std::int16_t* row90 = padded90 + PAD;
    alignas(32) std::int16_t sight[SCREEN_WIDTH];
    alignas(32) std::int16_t rise[SCREEN_WIDTH];
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        sight[x] = row90[x];
        rise[x] = static_cast<std::int16_t>(1530 - row[x]);
        hidden[x] = 0;
    }
    for (int t = 1; t <= MAX_STEPS; ++t) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            sight[x] = std::min(static_cast<std::int16_t>(sight[x] + rise[x]), NEAR_PLANE);
            std::int16_t nearer = std::max(row90[x - t], row90[x + t]);
            hidden[x] = static_cast<std::int16_t>(hidden[x] | (nearer > sight[x]));
        }
    }
}

// Wider vectors where the processor has them; the result is the same.
#ifdef TAVELIN_AVX2_DISPATCH
[[gnu::target("avx2")]] void find_hidden_avx2(const std::uint8_t* row, std::int16_t* hidden)
{
    find_hidden_in_lanes(row, hidden);
}
#endif

void find_hidden(const std::uint8_t* row, std::int16_t* hidden)
{
#ifdef TAVELIN_AVX2_DISPATCH
    if (processor_has_avx2()) {
        find_hidden_avx2(row, hidden);
        return;
    }
#endif
    find_hidden_in_lanes(row, hidden);
}

constexpr auto half_separation_table = [] {
    std::array<std::int16_t, 256> table{};
    for (std::size_t d = 0; d < 256; ++d) {
        table[d] = static_cast<std::int16_t>(separation_table[d] / 2);
    }
    return table;
}();

// Links the pixels of one row of depth bytes (padded on both sides).
void link_depths(const std::uint8_t* row, std::int16_t* same_as)
{
    alignas(32) std::int16_t hidden[SCREEN_WIDTH];
    find_hidden(row, hidden);

    // The links that pixels make, gathered first without branches: whether a
    // pixel is hidden is unpredictable in a busy scene.
    std::int16_t lefts[SCREEN_WIDTH];
    std::int16_t rights[SCREEN_WIDTH];
    int links = 0;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        int left = x - half_separation_table[row[x]];
        int right = left + separation_table[row[x]];
        lefts[links] = static_cast<std::int16_t>(left);
        rights[links] = static_cast<std::int16_t>(right);
        links += (left >= 0) & (right < SCREEN_WIDTH) & (hidden[x] == 0);
    }

    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        same_as[x] = static_cast<std::int16_t>(x);
    }
    for (int i = 0; i < links; ++i) {
        std::int16_t left = lefts[i];
        std::int16_t right = rights[i];
        // Links already made end at or before `right`, so this walk only
        // moves rightwards and stops at a free pixel or one linked to `right`.
        while (same_as[left] != left && same_as[left] != right) {
            left = same_as[left];
        }
        same_as[left] = right;
    }
}

// Four pixel colours (0 or 1, leftmost first, in a little-endian word) as
// the low four bits of the result, the leftmost pixel highest.
constexpr std::uint32_t gather_four(std::uint32_t four)
{
    return (four * 0x08040201u) >> 24;
}

// Eight pixel colours (0 or 1, leftmost first) as one bitmap byte, the
// leftmost pixel in the most significant bit. A multiplication gathers the
// pixels where memory holds them little-endian: eight at once where the
// processor's words hold 64 bits, and four at a time where they hold 32,
// which would otherwise make three multiplications of one 64-bit one.
std::uint8_t pack_pixels(const std::uint8_t* pixels)
{
    if constexpr (std::endian::native == std::endian::little && sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        std::uint64_t eight;
        std::memcpy(&eight, pixels, sizeof eight);
        return static_cast<std::uint8_t>((eight * 0x8040201008040201u) >> 56);
    } else if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t left, right;
        std::memcpy(&left, pixels, sizeof left);
        std::memcpy(&right, pixels + 4, sizeof right);
        return static_cast<std::uint8_t>(gather_four(left) << 4 | gather_four(right));
    } else {
        unsigned byte = 0;
        for (int i = 0; i < 8; ++i) {
            byte |= static_cast<unsigned>(pixels[i]) << (7 - i);
        }
        return static_cast<std::uint8_t>(byte);
    }
}

void colour_row(std::int16_t y, const std::int16_t* same_as)
{
    // The random values are drawn first, one per free pixel in order of
    // falling x, so the colouring loop below has neither a branch nor the
    // generator's step in its chain of dependencies.
    std::int16_t random_values[SCREEN_WIDTH];
    int free_pixels = 0;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        free_pixels += same_as[x] == x;
    }
    draw_random_values(random_values, free_pixels);
    std::uint8_t random_bits[SCREEN_WIDTH] = {};
    for (int i = 0; i < free_pixels; ++i) {
        random_bits[i] = random_values[i] >= 16384 ? 1 : 0;
    }

    // Both candidates are read and one is masked away: a branch here would
    // be mispredicted as often as free and linked pixels alternate.
    std::uint8_t row_bits[SCREEN_WIDTH] = {};
    int drawn = 0;
    for (int x = SCREEN_WIDTH - 1; x >= 0; --x) {
        unsigned is_free = same_as[x] == x;
        unsigned free_mask = 0u - is_free;
        row_bits[x] = static_cast<std::uint8_t>((random_bits[drawn] & free_mask) |
                                                (row_bits[same_as[x]] & ~free_mask));
        drawn += static_cast<int>(is_free);
    }

    // Eight pixels at a time reach the bitmap: setting them one by one would
    // chain eight stores to the same byte.
    std::uint8_t* row_bytes = mono_bitmap + static_cast<std::size_t>(y) * BITMAP_ROW_BYTES;
    for (std::size_t byte = 0; byte < BITMAP_ROW_BYTES; ++byte) {
        row_bytes[byte] = static_cast<std::uint8_t>(row_bytes[byte] | pack_pixels(row_bits + 8 * byte));
    }
}

} // namespace

std::int16_t stereo_separation(std::uint8_t depth)
{
    return separation_table[depth];
}

void link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH])
{
    alignas(32) PaddedRow padded = {};
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        padded[PAD + x] = depth_map[x][y];
    }
    link_depths(padded + PAD, same_as);
}

void generate_stereogram()
{
    // Rows are taken from the columns a block at a time: one pass over the
    // 640 column buffers fills many rows, instead of one per row.
    constexpr int BLOCK = 16;
    static_assert(SCREEN_HEIGHT % BLOCK == 0);
    alignas(32) static PaddedRow rows[BLOCK];
    std::int16_t same_as[SCREEN_WIDTH];
    for (std::int16_t top = 0; top < SCREEN_HEIGHT; top = static_cast<std::int16_t>(top + BLOCK)) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const std::uint8_t* column = depth_map[x] + top;
            for (int k = 0; k < BLOCK; ++k) {
                rows[k][PAD + x] = column[k];
            }
        }
        for (int k = 0; k < BLOCK; ++k) {
            auto y = static_cast<std::int16_t>(top + k);
            link_depths(rows[k] + PAD, same_as);
            colour_row(y, same_as);
            std::putchar('.');
        }
    }
}
