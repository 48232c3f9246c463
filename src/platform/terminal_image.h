// The 640 x 480 one-bit display memory as a picture a terminal draws: sixel
// data or the kitty graphics protocol. Pure functions, so that their output
// can be checked against decoders we did not write.
//
// The picture is produced band by band into the caller's buffer of
// TERMINAL_IMAGE_BAND_BYTES, so drawing it needs no memory that could run
// out halfway; the bands in order make the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int TERMINAL_IMAGE_WIDTH = 640;
inline constexpr int TERMINAL_IMAGE_HEIGHT = 480;

// A text area of at least this size in pixels shows the whole picture.
bool terminal_picture_fits(int area_width, int area_height);

// The kitty graphics ids we use: the query's 1 x 1 image, which is checked
// and not kept, and the picture's.
inline constexpr unsigned KITTY_QUERY_ID = 1852;
inline constexpr unsigned KITTY_PICTURE_ID = 1853;

// The kitty query: "OK" comes back from a terminal that draws kitty graphics.
std::string kitty_query();
// Deletes image_id with its data from the terminal's memory, without a reply.
std::string kitty_delete(unsigned image_id);

// Enough for the longest band of either kind.
inline constexpr std::size_t TERMINAL_IMAGE_BAND_BYTES = 4608;

// Sixel: a complete DCS ... ST sequence at one terminal pixel per picture
// pixel, two colour registers, 0 black and 1 white, every pixel painted. A
// band is six rows; the first band opens the sequence and the last ends it.
// memory: 480 rows of 80 bytes, MSB leftmost, set bit white.
inline constexpr int SIXEL_BANDS = TERMINAL_IMAGE_HEIGHT / 6;
std::size_t encode_sixel_band(const std::uint8_t* memory, int band, char* out);

// Kitty: transmit-and-display commands (APC G ... ST) carrying the picture as
// 24-bit RGB, base64 in chunks of 4096 bytes, one chunk a band, with the given
// image id, without moving the cursor and without any reply.
inline constexpr int KITTY_BANDS = TERMINAL_IMAGE_WIDTH * TERMINAL_IMAGE_HEIGHT / 1024;
std::size_t encode_kitty_band(const std::uint8_t* memory, unsigned image_id, int band, char* out);

// All bands in one string, for checking the picture as a whole.
std::string encode_sixel(const std::uint8_t* memory);
std::string encode_kitty(const std::uint8_t* memory, unsigned image_id);
