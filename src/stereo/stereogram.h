// Turns depths into a random-dot stereogram: the classic 640 x 480 picture
// in the mono bitmap, or a picture of any size made with other choices.
#pragma once

#include "picture_buffers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr double EYE_SEPARATION = 180.0;  // E, in pixels
inline constexpr double DEPTH_OF_FIELD = 0.333333333; // mu

// Dot separation in pixels for a depth byte: 90 at depth 0 down to 72 at 255.
std::int16_t stereo_separation(std::uint8_t depth);

// The links of row y: same_as[x] == x for a free pixel, otherwise the pixel
// to its right whose colour pixel x must take.
void link_row(std::int16_t y, std::int16_t same_as[SCREEN_WIDTH]);

// All 480 rows into mono_bitmap, writing one "." to standard output per row.
void generate_stereogram();

// The choices a stereogram is made with. The defaults give the classic
// picture, dot for dot.
struct StereoSettings {
    int width = SCREEN_WIDTH;
    int height = SCREEN_HEIGHT;
    int eye_separation = static_cast<int>(EYE_SEPARATION); // in pixels of the picture
    double depth_of_field = DEPTH_OF_FIELD; // mu: the near plane's share of the way to the screen
    bool cross_eyed = false;                // near and far swapped, for eyes crossed in front of the screen
    int oversample = 1;                     // each row made this many times wider, then averaged
};

inline constexpr int MIN_PICTURE_SIDE = 64;
inline constexpr int MAX_PICTURE_SIDE = 8192;
inline constexpr int MAX_OVERSAMPLE = 8;

// Whether the generator can make a picture with these settings: sides from
// MIN_PICTURE_SIDE to MAX_PICTURE_SIDE, an eye separation from 1 pixel to the
// width, 0 < mu < 1 and an oversampling factor from 1 to MAX_OVERSAMPLE.
bool stereo_settings_valid(const StereoSettings& settings);

// Where the depths come from. Cell (x, y) is columns[x][y] when columns is
// set (the layout of depth_map), otherwise rows[y * row_stride + x].
struct DepthSource {
    const std::uint8_t* const* columns = nullptr;
    const std::uint8_t* rows = nullptr;
    std::size_t row_stride = 0;
};

// Where the picture goes; either of bits and grey may be null.
struct StereoTarget {
    // Rows of bits_stride bytes, at least (width + 7) / 8: most significant
    // bit leftmost, lit pixels ORed in, as set_bitmap_pixel does.
    std::uint8_t* bits = nullptr;
    std::size_t bits_stride = 0;
    // Rows of grey_stride bytes, at least width: 0 black, 255 white. Without
    // oversampling every pixel is 0 or 255; with it, a pixel is lit in the
    // bits when its grey is 128 or more.
    std::uint8_t* grey = nullptr;
    std::size_t grey_stride = 0;
    // Called once for each finished row, never by two threads at once.
    void (*row_done)() = nullptr;
    // Threads to use; 0 chooses as many as pay for a picture of this size.
    int threads = 0;
};

// Makes the stereogram with the run's random source, which is left where
// drawing every value in one thread would leave it: the number of threads
// changes no dot. Does nothing for settings that are not valid.
void make_stereogram(const StereoSettings& settings, const DepthSource& depths, const StereoTarget& target);

// The links of one row of settings.width depth bytes, made at the row's
// computed width (width x oversample): same_as[x] == x for a free pixel.
std::vector<std::int32_t> stereogram_row_links(const StereoSettings& settings, const std::uint8_t* depths);

// The separation of the background (depth 0), in pixels of the picture: how
// far apart the guide squares sit.
int background_separation(const StereoSettings& settings);
