// The generator with choices other than the classic ones: other sizes, eye
// separations, depth factors, crossed eyes, oversampling and threads. Checked
// against the published algorithm (support/reference_stereogram) and against
// properties any stereogram of these choices must have.
#include "stereo/picture_buffers.h"
#include "stereo/random_source.h"
#include "stereo/stereogram.h"
#include "support/reference_stereogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A picture made by make_stereogram, with its depths row-major.
struct Picture {
    // One bit per pixel: the leftmost pixel of a byte is its highest bit, and each row is padded
    // to whole bytes.
    std::vector<std::uint8_t> bits;
    // One byte per pixel. make fills it with 7 before the run, so a run that writes nothing leaves
    // every byte at 7.
    std::vector<std::uint8_t> grey;
    // The state of the random source just after the run; two runs that agree here left the source
    // at the same point, not merely with the same pixels.
    std::uint32_t state_after = 0;
    int rows_done = 0;
};

// count_row takes no argument, so its count lives out here. make sets it to 0 before each run and
// copies it into the Picture afterwards.
int rows_done_count = 0;
void count_row()
{
    ++rows_done_count;
}

// Runs make_stereogram into fresh buffers. The depths must be row-major with width * height bytes,
// because the width is passed as their row stride. Seeding inside makes runs with the same seed
// comparable, whatever drew from the shared source before.
Picture make(const StereoSettings& settings, const std::vector<std::uint8_t>& depths, std::uint32_t seed,
             int threads = 1)
{
    Picture picture;
    // Rounded up to whole bytes: a width of 333 gives 340 / 8 = 42 bytes, the last of them only
    // partly used.
    const auto stride = static_cast<std::size_t>(settings.width + 7) / 8;
    picture.bits.assign(stride * static_cast<std::size_t>(settings.height), 0);
    picture.grey.assign(static_cast<std::size_t>(settings.width) * static_cast<std::size_t>(settings.height), 7);
    StereoTarget target;
    target.bits = picture.bits.data();
    target.bits_stride = stride;
    target.grey = picture.grey.data();
    target.grey_stride = static_cast<std::size_t>(settings.width);
    target.threads = threads;
    target.row_done = count_row;
    rows_done_count = 0;
    seed_random_source(seed);
    make_stereogram(settings, DepthSource{nullptr, depths.data(), static_cast<std::size_t>(settings.width)}, target);
    // Has to be read before anything else draws, since the source is shared by the whole program.
    picture.state_after = random_source_state();
    picture.rows_done = rows_done_count;
    return picture;
}

// Reads one pixel with the same stride as make, so width must be the width the picture was made
// with. For x = 10 it takes byte 1 of the row and shifts by 7 - 2 = 5.
int bit(const Picture& picture, int width, int x, int y)
{
    const auto stride = static_cast<std::size_t>(width + 7) / 8;
    return (picture.bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

// Independent depths from 0 to highest inclusive, the same on each call with the same arguments.
// The standard leaves the distribution's exact output to the library, so tests compare against
// values computed from these depths and not against stored ones.
std::vector<std::uint8_t> random_depths(int width, int height, unsigned seed, int highest)
{
    std::mt19937 random(seed);
    // Drawn as int because the standard does not allow the distribution for 8-bit types; highest
    // must stay within 255 for the cast below.
    std::uniform_int_distribution<int> depth(0, highest);
    std::vector<std::uint8_t> depths(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (auto& d : depths) {
        d = static_cast<std::uint8_t>(depth(random));
    }
    return depths;
}

// A scene of shapes: a sloped floor, a raised square and a sphere, so that
// both long sight lines and steep edges occur.
std::vector<std::uint8_t> shape_depths(int width, int height)
{
    std::vector<std::uint8_t> depths(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division makes the floor rise in steps: with 480 rows it is 0 for the first
            // 12 rows and reaches 39 in the last.
            int d = 40 * y / height;
            if (x > width / 8 && x < width / 3 && y > height / 4 && y < height * 3 / 4) {
                d = 200;
            }
            double dx = x - width * 0.65, dy = y - height * 0.5, r = height * 0.35;
            double h = r * r - dx * dx - dy * dy;
            // Positive only inside the sphere's outline, which keeps the square root real. The
            // height goes from near 0 at the rim to at most 255 in the centre, and the maximum
            // keeps the floor or square wherever it is nearer.
            if (h > 0) {
                d = std::max(d, static_cast<int>(std::sqrt(h) / r * 255.0));
            }
            depths[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(d);
        }
    }
    return depths;
}

std::string describe(const StereoSettings& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " eyes " + std::to_string(s.eye_separation) +
           " mu " + std::to_string(s.depth_of_field) + (s.cross_eyed ? " crossed" : "") + " oversample " +
           std::to_string(s.oversample);
}

StereoSettings settings_of(int width, int height, int eyes, double mu, int oversample = 1, bool crossed = false)
{
    StereoSettings s;
    s.width = width;
    s.height = height;
    s.eye_separation = eyes;
    s.depth_of_field = mu;
    s.oversample = oversample;
    s.cross_eyed = crossed;
    return s;
}

TEST(StereogramChoices, FlatSceneRepeatsWithTheSeparationOfItsDepth)
{
    struct Case {
        StereoSettings settings;
        std::uint8_t depth;
    };
    const Case cases[] = {
        {settings_of(640, 480, 180, DEPTH_OF_FIELD), 0},  {settings_of(64, 64, 20, 0.5), 0},
        {settings_of(333, 97, 101, 0.25), 128},           {settings_of(1000, 70, 400, 0.9), 255},
        {settings_of(3840, 64, 180, DEPTH_OF_FIELD), 60}, {settings_of(200, 64, 150, 0.7, 1, true), 0},
    };
    for (const Case& c : cases) {
        const StereoSettings& s = c.settings;
        SCOPED_TRACE(describe(s) + " depth " + std::to_string(c.depth));
        // The period of a flat plane, from the separation formula of the
        // published algorithm: crossed eyes see depth d as 255 - d.
        double z = (s.cross_eyed ? 255 - c.depth : c.depth) / 255.0;
        double mu_z = s.depth_of_field * z;
        // For eyes 150, factor 0.7 and crossed depth 0, z is 1, so the period is 0.3 * 150 / 1.3 =
        // 34.6, rounded to 35. For eyes 20 and plain depth 0 it is 20 / 2 = 10.
        auto period = static_cast<int>(std::lround((1.0 - mu_z) * s.eye_separation / (2.0 - mu_z)));
        std::vector<std::uint8_t> depths(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height),
                                         c.depth);
        Picture picture = make(s, depths, 11);
        for (int y : {0, s.height / 2, s.height - 1}) {
            // A row of a single colour would pass the equality check for any period. Counting
            // matches at period + 1 rules that out: there are width - period - 1 such pairs, 53
            // for width 64 and period 10, and at least one must differ.
            int repeats_one_off = 0;
            for (int x = 0; x + period < s.width; ++x) {
                ASSERT_EQ(bit(picture, s.width, x, y), bit(picture, s.width, x + period, y)) << x << "," << y;
                if (x + period + 1 < s.width) {
                    repeats_one_off += bit(picture, s.width, x, y) == bit(picture, s.width, x + period + 1, y);
                }
            }
            EXPECT_LT(repeats_one_off, s.width - period - 1) << "row " << y << " repeats one pixel further too";
        }
    }
}

TEST(StereogramChoices, CrossedEyesSeeTheInvertedDepths)
{
    for (const StereoSettings& s : {settings_of(640, 480, 180, DEPTH_OF_FIELD), settings_of(301, 80, 120, 0.6),
                                    settings_of(150, 64, 90, 0.4, 3)}) {
        SCOPED_TRACE(describe(s));
        auto depths = shape_depths(s.width, s.height);
        // Inverting by hand turns depth 200 into 55, which is what crossed eyes should make of it;
        // the plain run on these depths then has to match the crossed run on the originals.
        auto inverted = depths;
        for (auto& d : inverted) {
            d = static_cast<std::uint8_t>(255 - d);
        }
        StereoSettings crossed = s;
        crossed.cross_eyed = true;
        // Both runs need the same seed, or equal links would still be filled with different
        // colours.
        Picture ours = make(crossed, depths, 5);
        Picture plain = make(s, inverted, 5);
        EXPECT_EQ(ours.bits, plain.bits);
        EXPECT_EQ(ours.grey, plain.grey);
    }
}

TEST(StereogramChoices, LinksAreThoseOfThePublishedAlgorithm)
{
    // Busy rows of every depth, rows of small depths only (the longest sight
    // lines) and a scene of shapes, at several sizes and choices. An
    // oversampled row is the published algorithm on the row made N times
    // wider, with the eyes N times further apart.
    const StereoSettings choices[] = {
        settings_of(640, 480, 180, DEPTH_OF_FIELD), settings_of(64, 64, 30, 0.5),
        settings_of(700, 64, 250, DEPTH_OF_FIELD),  settings_of(500, 64, 300, 0.85),
        settings_of(257, 64, 77, 0.123456789),      settings_of(300, 64, 180, DEPTH_OF_FIELD, 4),
        settings_of(120, 64, 64, 0.3, 7, true),     settings_of(64, 64, 2, 0.1, 8),
    };
    for (const StereoSettings& s : choices) {
        SCOPED_TRACE(describe(s));
        std::vector<std::vector<std::uint8_t>> rows;
        for (int highest : {255, 40, 3}) {
            // The limit doubles as the seed, so each of the three groups gets its own sequence.
            // With the eight rows of shapes, each choice is checked on 20 rows.
            auto depths = random_depths(s.width, 4, static_cast<unsigned>(highest), highest);
            for (int y = 0; y < 4; ++y) {
                rows.emplace_back(depths.begin() + y * s.width, depths.begin() + (y + 1) * s.width);
            }
        }
        auto shapes = shape_depths(s.width, 8);
        for (int y = 0; y < 8; ++y) {
            rows.emplace_back(shapes.begin() + y * s.width, shapes.begin() + (y + 1) * s.width);
        }
        for (const auto& row : rows) {
            std::vector<std::uint8_t> wide;
            for (std::uint8_t d : row) {
                wide.insert(wide.end(), static_cast<std::size_t>(s.oversample),
                            static_cast<std::uint8_t>(s.cross_eyed ? 255 - d : d));
            }
            // Only the eye separation grows with the oversampling; the depth factor is a ratio and
            // stays. Width 120 with eyes 64 and oversample 7 becomes a row of 840 pixels with eyes
            // 448 apart.
            auto expected = reference_links(wide, static_cast<double>(s.eye_separation) * s.oversample,
                                            s.depth_of_field);
            // Gets the original row, neither widened nor inverted: the generator has to apply
            // oversampling and crossed eyes from the settings itself.
            auto links = stereogram_row_links(s, row.data());
            ASSERT_EQ(std::vector<int>(links.begin(), links.end()), expected);
        }
    }
}

TEST(StereogramChoices, PictureIsThePublishedAlgorithmsDrawnFromTheSameSource)
{
    // Whole pictures: one random value per free pixel of the computed row,
    // right to left, rows top to bottom; an oversampled pixel is the share of
    // its lit pixels, and lit in the bits from half of them on. Busy depths
    // in rows that end well past their last whole stretch of 64 pixels, with
    // eyes close enough to link there: hidden pixels in every row, each row
    // after one that had others.
    const struct {
        StereoSettings s;
        bool busy;
    } cases[] = {
        {settings_of(203, 70, 90, 0.45), false},
        {settings_of(96, 64, 40, 0.3, 3), false},
        {settings_of(130, 66, 60, DEPTH_OF_FIELD, 2, true), false},
        {settings_of(191, 64, 24, DEPTH_OF_FIELD), true},
    };
    for (const auto& [s, busy] : cases) {
        SCOPED_TRACE(describe(s));
        auto depths = busy ? random_depths(s.width, s.height, 11, 255) : shape_depths(s.width, s.height);
        Picture ours = make(s, depths, 321);

        // make has moved the source on, so it is set back to the same seed and the reference
        // replays the same draws.
        seed_random_source(321);
        const int n = s.oversample;
        for (int y = 0; y < s.height; ++y) {
            std::vector<std::uint8_t> wide;
            for (int x = 0; x < s.width; ++x) {
                std::uint8_t d = depths[static_cast<std::size_t>(y * s.width + x)];
                wide.insert(wide.end(), static_cast<std::size_t>(n), static_cast<std::uint8_t>(s.cross_eyed ? 255 - d : d));
            }
            // Draws from the shared source, so the rows have to be worked through in order, each
            // exactly once; skipping one would shift the colours of all rows below it.
            auto colours = reference_colours(reference_links(wide, s.eye_separation * n, s.depth_of_field));
            for (int x = 0; x < s.width; ++x) {
                int lit = 0;
                for (int k = 0; k < n; ++k) {
                    lit += colours[static_cast<std::size_t>(x * n + k)];
                }
                // With n = 3, one lit pixel gives 85 and two give 170. With n = 2, one lit pixel
                // gives 127.5, which lround takes up to 128.
                ASSERT_EQ(ours.grey[static_cast<std::size_t>(y * s.width + x)], std::lround(255.0 * lit / n))
                    << x << "," << y;
                // Compared as 2 * lit >= n to stay in integers: of three pixels, one leaves the
                // bit dark and two light it; of two, one is enough.
                ASSERT_EQ(bit(ours, s.width, x, y), 2 * lit >= n ? 1 : 0) << x << "," << y;
            }
        }
        // Equal pixels alone would not show a surplus draw after the last one; the next picture
        // made without reseeding would then differ.
        EXPECT_EQ(ours.state_after, random_source_state());
        // The bits past the width in each row's last byte stay dark.
        const int spare = (8 - s.width % 8) % 8;
        for (int y = 0; y < s.height && spare > 0; ++y) {
            std::uint8_t last = ours.bits[static_cast<std::size_t>(y + 1) * ((s.width + 7) / 8) - 1];
            EXPECT_EQ(last & ((1 << spare) - 1), 0) << "row " << y;
        }
    }
}

TEST(StereogramChoices, ThreadsChangeNoByte)
{
    for (const StereoSettings& s : {settings_of(64, 64, 30, 0.5), settings_of(333, 197, 120, DEPTH_OF_FIELD),
                                    settings_of(1280, 250, 180, DEPTH_OF_FIELD),
                                    settings_of(500, 131, 150, 0.6, 2, true)}) {
        SCOPED_TRACE(describe(s));
        auto depths = shape_depths(s.width, s.height);
        // The run on one thread is the baseline; the others reuse its depths and seed, so the
        // thread count is the only difference.
        Picture one = make(s, depths, 77, 1);
        EXPECT_EQ(one.rows_done, s.height);
        // 3 does not divide heights such as 64 or 197 evenly, so uneven shares of rows are covered
        // too, and 0 has to give the same picture as any other count.
        for (int threads : {2, 3, 8, 0}) {
            SCOPED_TRACE(threads);
            Picture many = make(s, depths, 77, threads);
            EXPECT_EQ(many.bits, one.bits);
            EXPECT_EQ(many.grey, one.grey);
            EXPECT_EQ(many.state_after, one.state_after);
            // The row callback has to come once per row in total, however the rows are shared out.
            EXPECT_EQ(many.rows_done, s.height);
        }
    }
}

TEST(StereogramChoices, ClassicChoicesGiveTheClassicPicture)
{
    // The depth map's columns or the same depths row by row, through the
    // general entry, give what generate_stereogram gives.
    std::vector<std::vector<std::uint8_t>> columns(SCREEN_WIDTH, std::vector<std::uint8_t>(SCREEN_HEIGHT));
    auto depths = shape_depths(SCREEN_WIDTH, SCREEN_HEIGHT);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        // depth_map holds bare pointers into the local columns, indexed by x first, while depths
        // is indexed by row first. The pointers are valid only as long as this test runs.
        depth_map[x] = columns[static_cast<std::size_t>(x)].data();
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            depth_map[x][y] = depths[static_cast<std::size_t>(y * SCREEN_WIDTH + x)];
        }
    }
    clear_mono_bitmap();
    seed_random_source(2024);
    generate_stereogram();
    // Copied at once, along with the state on the next line, so that both later runs are compared
    // with this result and not with whatever the shared buffers hold by then.
    std::vector<std::uint8_t> classic(mono_bitmap, mono_bitmap + BITMAP_BYTES);
    std::uint32_t classic_state = random_source_state();

    Picture rows = make(StereoSettings{}, depths, 2024, 0);
    EXPECT_EQ(rows.bits, classic);
    EXPECT_EQ(rows.state_after, classic_state);

    // This run asks for bits only: grey and row_done keep their defaults, and the depths come as
    // columns, with no rows and a row stride of 0.
    std::vector<std::uint8_t> from_columns(BITMAP_BYTES, 0);
    StereoTarget target;
    target.bits = from_columns.data();
    target.bits_stride = BITMAP_ROW_BYTES;
    target.threads = 2;
    seed_random_source(2024);
    make_stereogram(StereoSettings{}, DepthSource{depth_map, nullptr, 0}, target);
    EXPECT_EQ(from_columns, classic);
    // The columns die with this test, so no later test may find pointers to them. The checks above
    // are EXPECT and not ASSERT, so a failing one still lets this loop run.
    for (auto& column : depth_map) {
        column = nullptr;
    }
}

TEST(StereogramChoices, OnlyChoicesItCanMakeAreTaken)
{
    struct Case {
        const char* what;
        StereoSettings settings;
        bool valid;
    };
    // The limits are tested from both sides: 64 passes and 63 fails, MAX_PICTURE_SIDE passes and
    // one more fails, eyes as wide as the picture pass and one pixel wider fail. The depth factor
    // must lie strictly between 0 and 1, which also has to shut out NaN, for which every ordered
    // comparison is false.
    const Case cases[] = {
        {"classic", StereoSettings{}, true},
        {"smallest", settings_of(64, 64, 1, 0.001), true},
        {"8K", settings_of(7680, 4320, 180, DEPTH_OF_FIELD, 8, true), true},
        {"largest", settings_of(MAX_PICTURE_SIDE, MAX_PICTURE_SIDE, MAX_PICTURE_SIDE, 0.999), true},
        {"0x0", settings_of(0, 0, 180, DEPTH_OF_FIELD), false},
        {"too narrow", settings_of(63, 64, 30, DEPTH_OF_FIELD), false},
        {"too low", settings_of(64, 63, 30, DEPTH_OF_FIELD), false},
        {"too wide", settings_of(MAX_PICTURE_SIDE + 1, 64, 180, DEPTH_OF_FIELD), false},
        {"too high", settings_of(640, MAX_PICTURE_SIDE + 1, 180, DEPTH_OF_FIELD), false},
        {"depth 1", settings_of(640, 480, 180, 1.0), false},
        {"depth 0", settings_of(640, 480, 180, 0.0), false},
        {"depth not a number", settings_of(640, 480, 180, std::nan("")), false},
        {"eyes -3", settings_of(640, 480, -3, DEPTH_OF_FIELD), false},
        {"eyes 0", settings_of(640, 480, 0, DEPTH_OF_FIELD), false},
        {"eyes wider than the picture", settings_of(640, 480, 641, DEPTH_OF_FIELD), false},
        {"oversample 0", settings_of(640, 480, 180, DEPTH_OF_FIELD, 0), false},
        {"oversample 99", settings_of(640, 480, 180, DEPTH_OF_FIELD, 99), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stereo_settings_valid(c.settings), c.valid) << c.what;
    }
    // A refused choice draws nothing and writes nothing.
    std::vector<std::uint8_t> depths(640 * 480, 0);
    // The depths fit the size, so the factor 1.0 is the only reason to refuse. The state still
    // equals the seed 9, so nothing was drawn, and the grey bytes still hold make's 7.
    Picture refused = make(settings_of(640, 480, 180, 1.0), depths, 9);
    EXPECT_EQ(refused.state_after, 9u);
    EXPECT_EQ(refused.grey, std::vector<std::uint8_t>(640 * 480, 7));
}

TEST(StereogramChoices, GuideSquaresMarkTheBackgroundsSeparation)
{
    struct Case {
        StereoSettings settings;
        // Counted in pixels of the finished picture: oversampling by 4 leaves it at 90. Eyes 101
        // apart give 50.5 at depth 0, which rounds up to 51.
        int separation;
    };
    // The classic table gives 90 for depth 0 and 72 for depth 255, the
    // background of crossed eyes.
    const Case cases[] = {
        {StereoSettings{}, 90},
        {settings_of(640, 480, 180, DEPTH_OF_FIELD, 1, true), 72},
        {settings_of(640, 480, 180, DEPTH_OF_FIELD, 4), 90},
        {settings_of(3840, 2160, 360, DEPTH_OF_FIELD), 180},
        {settings_of(640, 480, 101, 0.5), 51},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(background_separation(c.settings), c.separation) << describe(c.settings);
    }
}

TEST(RandomSource, JumpsAheadToWhereDrawingWouldBe)
{
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 7ull, 640ull, 100003ull}) {
        // Seeded anew for each count, because the draws below move the shared state. With 0 steps
        // the jump has to return the seed itself.
        seed_random_source(4242);
        for (std::uint64_t i = 0; i < steps; ++i) {
            draw_random();
        }
        EXPECT_EQ(random_state_after(4242, steps), random_source_state()) << steps;
    }
}

} // namespace
