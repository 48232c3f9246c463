// The 640 x 480 one-bit display memory as a picture a terminal draws: sixel
// data or the kitty graphics protocol. Pure functions, so that their output
// can be checked against decoders we did not write.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int TERMINAL_IMAGE_WIDTH = 640;
inline constexpr int TERMINAL_IMAGE_HEIGHT = 480;

// A complete sixel sequence (DCS ... ST) at one terminal pixel per picture
// pixel: two colour registers, 0 black and 1 white, every pixel painted.
// memory: 480 rows of 80 bytes, MSB leftmost, set bit white.
std::string encode_sixel(const std::uint8_t* memory);

// Kitty graphics transmit-and-display commands (APC G ... ST) carrying the
// picture as 24-bit RGB, base64 in chunks of at most 4096 bytes, with the
// given image id, without moving the cursor and without any reply.
std::string encode_kitty(const std::uint8_t* memory, unsigned image_id);
