// Depth pictures from PNG files and the stereogram as a PNG file, in memory,
// with no call to the system: the same bytes on every build, the page's
// WebAssembly included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The grey level of a colour: L = R * 299/1000 + G * 587/1000 + B * 114/1000
// in the fixed point and rounding Pillow computes its "L" pictures with, so a
// depth map made with Pillow's convert('L') reads the same.
std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Scales a width x height grey picture (row by row, top first) to
// target_width x target_height by area averaging in whole numbers: each target
// pixel is the mean of the source pixels under it, each weighted by how much
// of it lies under the target pixel, rounded to nearest (halves up). A picture
// of the target size comes out unchanged. All sizes must be at least 1.
void fit_grey_picture(const std::uint8_t* source, std::size_t width, std::size_t height, std::uint8_t* target,
                      std::size_t target_width, std::size_t target_height);

// The eight bytes every PNG file begins with.
bool has_png_signature(const std::uint8_t* bytes, std::size_t size);

// What is read at most: larger files and pictures are refused before memory
// is taken for them.
inline constexpr std::size_t PNG_MAX_FILE_BYTES = std::size_t{256} << 20;
inline constexpr std::uint64_t PNG_MAX_PIXELS = std::uint64_t{1} << 25; // 8192 x 4096

struct GreyPicture {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels; // width x height, row by row, top first
};

// Decodes a whole PNG file held in memory into depths, 255 nearest: grey of 1
// to 8 bits scaled to 0 ... 255, 16-bit grey as v * 255 / 65535 rounded to
// nearest, colour and palette pictures through luminance (16-bit colours are
// first scaled like 16-bit grey). Alpha is ignored, and so are gamma and
// colour profiles. Every chunk's checksum is checked. Returns "" and fills
// picture, or returns why the file cannot be read, as one line.
std::string decode_png_depths(const std::uint8_t* bytes, std::size_t size, GreyPicture& picture);

// A 1-bit grey PNG file of a width x height picture given as rows of
// (width + 7) / 8 bytes, top row first, most significant bit leftmost, a set
// bit white. Bits past the width are written as 0.
std::vector<std::uint8_t> encode_mono_png(const std::uint8_t* rows, std::size_t width, std::size_t height);

// An 8-bit grey PNG file of a width x height picture given as rows of width
// bytes, top row first, 0 black.
std::vector<std::uint8_t> encode_grey_png(const std::uint8_t* rows, std::size_t width, std::size_t height);
