// A one-bit picture as a terminal draws it: sixel data or the kitty graphics
// protocol. Pure functions, so that their output can be checked against
// decoders we did not write.
//
// The picture is produced band by band into the caller's buffer of
// TERMINAL_IMAGE_BAND_BYTES, so drawing it needs no memory that could run
// out halfway; the bands in order make the whole picture.
#pragma once

#include "picture_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The widest image sent, in terminal pixels: it bounds the band buffer.
inline constexpr int TERMINAL_IMAGE_MAX_WIDTH = 16384;

// What the terminal is sent: width x height terminal pixels, pixel (x, y)
// being picture pixel (from_x + x / scale, from_y + y / scale) of memory,
// rows of row_bytes bytes, MSB leftmost, set bit white.
struct TerminalImage {
    const std::uint8_t* memory = nullptr;
    std::size_t row_bytes = 0;
    int width = 0;
    int height = 0;
    int from_x = 0;
    int from_y = 0;
    int scale = 1;
};

// Where the image goes in the text area, in pixels from its top-left corner.
struct TerminalPlace {
    int left = 0;
    int top = 0;
};

// The part of picture that the layout rule shows in a text area of
// area_width x area_height pixels, and where; a text area of unknown size
// (0) gets the whole picture at the top left.
TerminalImage terminal_image(const std::uint8_t* memory, const ShownPicture& picture, int area_width,
                             int area_height, TerminalPlace& place);

// The kitty graphics ids we use: the query's 1 x 1 image, which is checked
// and not kept, and the picture's.
inline constexpr unsigned KITTY_QUERY_ID = 1852;
inline constexpr unsigned KITTY_PICTURE_ID = 1853;

// The kitty query: "OK" comes back from a terminal that draws kitty graphics.
std::string kitty_query();
// Deletes image_id with its data from the terminal's memory, without a reply.
std::string kitty_delete(unsigned image_id);

// Enough for the longest band of either kind at TERMINAL_IMAGE_MAX_WIDTH.
inline constexpr std::size_t TERMINAL_IMAGE_BAND_BYTES = 2 * TERMINAL_IMAGE_MAX_WIDTH + 128;

// Sixel: a complete DCS ... ST sequence at one terminal pixel per image
// pixel, two colour registers, 0 black and 1 white, every pixel painted. A
// band is six rows; the first band opens the sequence and the last ends it.
int sixel_bands(const TerminalImage& image);
std::size_t encode_sixel_band(const TerminalImage& image, int band, char* out);

// Kitty: transmit-and-display commands (APC G ... ST) carrying the image as
// 24-bit RGB, base64 in chunks of 4096 bytes, one chunk a band, with the given
// image id, without moving the cursor and without any reply.
int kitty_bands(const TerminalImage& image);
std::size_t encode_kitty_band(const TerminalImage& image, unsigned image_id, int band, char* out);

// All bands in one string, for checking the picture as a whole.
std::string encode_sixel(const TerminalImage& image);
std::string encode_kitty(const TerminalImage& image, unsigned image_id);
