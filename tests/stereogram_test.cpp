/*
 * Checks how a depth map becomes a stereogram, one row at a time. link_row gives each pixel the
 * index of a pixel to its right that must look the same, or its own index if it is free, and
 * generate_stereogram draws dots that obey those links. Depth map, bitmap and random source are
 * shared global state, so the fixture renews the first two for each test, and runs to be compared
 * are seeded alike. Expected values come from written-out numbers or from a separate reference
 * implementation.
 */
#include "stereo/picture_buffers.h"
#include "stereo/random_source.h"
#include "stereo/stereogram.h"
#include "support/reference_stereogram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A depth map of its own for each test, all zero, and a clean bitmap.
class GeneratorTest : public ::testing::Test {
protected:
    // The map is an array of column pointers, read as depth_map[x][y]. Each column is a separate
    // allocation that TearDown frees and sets to null.
    void SetUp() override
    {
        for (auto& column : depth_map) {
            column = static_cast<std::uint8_t*>(std::calloc(SCREEN_HEIGHT, 1));
        }
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
    }
    void TearDown() override
    {
        for (auto& column : depth_map) {
            std::free(column);
            column = nullptr;
        }
    }

    static void fill(std::uint8_t depth)
    {
        for (auto* column : depth_map) {
            std::memset(column, depth, SCREEN_HEIGHT);
        }
    }
    // The distribution's results may differ between standard libraries, so tests that use this
    // compare with values worked out in the same run and not with stored ones.
    static void fill_random(unsigned seed, int highest)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> depth(0, highest);
        for (auto* column : depth_map) {
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                column[y] = static_cast<std::uint8_t>(depth(random));
            }
        }
    }
    static std::vector<std::int16_t> links(std::int16_t y)
    {
        std::vector<std::int16_t> same_as(SCREEN_WIDTH);
        link_row(y, same_as.data());
        return same_as;
    }
    // The leftmost pixel is the high bit: x = 10 is in byte 1 of its row, shifted down by 5.
    static int bit(const std::uint8_t* bitmap, int x, int y)
    {
        return (bitmap[y * BITMAP_ROW_BYTES + x / 8] >> (7 - x % 8)) & 1;
    }
};

TEST_F(GeneratorTest, SeparationTableHoldsAtEveryBoundary)
{
    struct Band {
        int first, last, separation;
    };
    // The bands join without gaps from 0 to 255, so every depth is checked. Nearer, larger depths
    // get a smaller separation.
    const Band bands[] = {
        {0, 8, 90},      {9, 25, 89},     {26, 41, 88},    {42, 57, 87},    {58, 72, 86},
        {73, 88, 85},    {89, 103, 84},   {104, 117, 83},  {118, 132, 82},  {133, 146, 81},
        {147, 159, 80},  {160, 173, 79},  {174, 186, 78},  {187, 199, 77},  {200, 212, 76},
        {213, 224, 75},  {225, 237, 74},  {238, 249, 73},  {250, 255, 72},
    };
    for (const Band& band : bands) {
        // An int, because a std::uint8_t would wrap from 255 to 0 and the last band would not end.
        for (int d = band.first; d <= band.last; ++d) {
            EXPECT_EQ(stereo_separation(static_cast<std::uint8_t>(d)), band.separation) << "depth " << d;
        }
    }
}

TEST_F(GeneratorTest, UniformSceneRepeatsWithItsSeparation)
{
    struct Case {
        std::uint8_t depth;
        int period;
        int first_free;
    };
    // first_free is 640 less the period. At depth 0 pixel 549 still links to 639, while 550 would
    // link past the edge and stays free.
    for (const Case& c : {Case{0, 90, 550}, Case{128, 82, 558}, Case{255, 72, 568}}) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        fill(c.depth);
        auto same_as = links(200);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            ASSERT_EQ(same_as[x], x < c.first_free ? x + c.period : x) << "pixel " << x;
        }
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
        seed_random_source(7);
        generate_stereogram();
        for (int y : {0, 239, 479}) {
            for (int x = 0; x < c.first_free; ++x) {
                ASSERT_EQ(bit(mono_bitmap, x, y), bit(mono_bitmap, x + c.period, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(GeneratorTest, EqualSightLinesDecideWhetherAPixelIsSeen)
{
    // A pixel at x = 300 of depth `depth`, one neighbour `distance` away of
    // depth `neighbour`, the rest of the row at 0. The pixel's two ends end up
    // on one chain of links exactly when it is seen by both eyes.
    struct Case {
        int depth, neighbour, distance;
        bool seen;
    };
    // The pairs sit on either side of the limit. At depth 0 a neighbour may rise 17 for each pixel
    // of distance: 3 * 17 = 51 is seen and 52 is not, and 255 needs 15 pixels. At depth 90 the
    // limit for one pixel is 16.
    const Case cases[] = {
        {0, 51, 3, true},    {0, 52, 3, false},   {0, 255, 15, true}, {0, 255, 14, false},
        {0, 17, 1, true},    {0, 18, 1, false},   {90, 106, 1, true}, {90, 107, 1, false},
    };
    const std::int16_t y = 100;
    for (const Case& c : cases) {
        for (int side : {-1, 1}) {
            SCOPED_TRACE(::testing::Message() << c.depth << " beside " << c.neighbour << " at "
                                              << side * c.distance);
            fill(0);
            depth_map[300][y] = static_cast<std::uint8_t>(c.depth);
            depth_map[300 + side * c.distance][y] = static_cast<std::uint8_t>(c.neighbour);
            int s = stereo_separation(static_cast<std::uint8_t>(c.depth));
            // Depth 0 has separation 90, so the ends are 255 and 345; depth 90 has 84, which gives
            // 258 and 342.
            int left = 300 - s / 2;
            auto same_as = links(y);
            int end = left;
            // Links of other pixels may land between the two ends, so the right end can be several
            // links away. The walk stops at a free pixel or once it reaches or passes the right
            // end.
            while (end < left + s && same_as[end] != end) {
                end = same_as[end];
            }
            EXPECT_EQ(end == left + s, c.seen);

            std::vector<std::int16_t> expected(SCREEN_WIDTH);
            reference_link_row(y, expected.data());
            EXPECT_EQ(same_as, expected);
        }
    }
}

TEST_F(GeneratorTest, NearSquareLeavesExactlyTheHiddenPixelsFree)
{
    const std::int16_t y = 10;
    for (int x = 300; x <= 319; ++x) {
        depth_map[x][y] = 255;
    }
    auto same_as = links(y);
    std::vector<int> free_pixels;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (same_as[x] == x) {
            free_pixels.push_back(x);
        }
    }
    std::vector<int> expected;
    // The square links 264..283 to 336..355. Background within 14 pixels of it is hidden: 286..299
    // and 320..333. With separation 90 their left ends are 241..254 and 275..288. The square
    // itself stands where 255..263 would have been linked, and it covers 275..283 again, leaving
    // 241..263 and 284..288. From 550 on, the partner would be off the row.
    for (auto [first, last] : {std::pair{241, 263}, {284, 288}, {550, 639}}) {
        for (int x = first; x <= last; ++x) {
            expected.push_back(x);
        }
    }
    EXPECT_EQ(free_pixels, expected);
}

TEST_F(GeneratorTest, MatchesTheFloatingPointFormulationOnBusyScenes)
{
    // Small depth ranges make the long sight lines (up to 15 steps) decide.
    for (int highest : {255, 40, 3}) {
        SCOPED_TRACE(highest);
        fill_random(static_cast<unsigned>(highest), highest);
        for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
            std::vector<std::int16_t> expected(SCREEN_WIDTH);
            reference_link_row(y, expected.data());
            // Links are compared before any dots, so a wrong link is reported with its row and not
            // just as a differing bitmap.
            ASSERT_EQ(links(y), expected) << "row " << y;
        }

        std::vector<std::uint8_t> reference(BITMAP_BYTES, 0);
        seed_random_source(1234);
        reference_generate(reference.data());
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
        // The same seed again, since the reference run has advanced the shared source. Equal
        // bitmaps thus need equal links and the same use of the random values.
        seed_random_source(1234);
        generate_stereogram();
        ASSERT_EQ(std::memcmp(mono_bitmap, reference.data(), BITMAP_BYTES), 0);
    }
}

TEST_F(GeneratorTest, EveryLinkIsHonouredAndTheDepthMapKept)
{
    fill_random(99, 255);
    std::vector<std::uint8_t> before;
    for (auto* column : depth_map) {
        before.insert(before.end(), column, column + SCREEN_HEIGHT);
    }
    seed_random_source(42);
    generate_stereogram();

    for (std::int16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        // Worked out again after the drawing, which is valid only if the depth map is unchanged;
        // the comparison at the end confirms that.
        auto same_as = links(y);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            ASSERT_EQ(bit(mono_bitmap, x, y), bit(mono_bitmap, same_as[x], y)) << x << "," << y;
        }
    }
    std::vector<std::uint8_t> after;
    for (auto* column : depth_map) {
        after.insert(after.end(), column, column + SCREEN_HEIGHT);
    }
    EXPECT_EQ(before, after);
}

TEST(RandomSource, IsTheSameSequenceEverywhere)
{
    // The C standard's sample generator from seed 1.
    seed_random_source(1);
    // Written-out values pin the sequence itself. The other tests compare runs of the same source
    // and would not notice a different generator.
    for (int expected : {16838, 5758, 10113, 17515, 31051}) {
        EXPECT_EQ(draw_random(), expected);
    }
}

TEST(RandomSource, DrawsTheSameSequenceInBlocks)
{
    // Covers an empty block, sizes on and around multiples of four, and a full row of 640.
    for (int count : {0, 1, 3, 4, 5, 8, 11, 640}) {
        SCOPED_TRACE(count);
        seed_random_source(977);
        std::vector<std::int16_t> one_by_one;
        // Three draws more than the block: for a count of 5, eight single draws are compared with
        // a block of five and three single draws after it.
        for (int i = 0; i < count + 3; ++i) {
            one_by_one.push_back(draw_random());
        }
        seed_random_source(977);
        std::vector<std::int16_t> blocks(static_cast<std::size_t>(count));
        draw_random_values(blocks.data(), count);
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(draw_random()); // the source goes on where the block ended
        }
        EXPECT_EQ(blocks, one_by_one);
    }
}

} // namespace
