// Display half of the platform layer: stands in for the BIOS mode switches and
// the VGA mode 11h display memory at A000h.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t DISPLAY_MEMORY_BYTES = 38400;

// 640 x 480 one bit per pixel, 80 bytes per scan line, MSB leftmost, set = white.
std::uint8_t* display_memory();

// Mode 11h: clears display memory and shows it full-screen where a display is
// available. Where none is, says so once on standard error; the run goes on.
void set_graphics_mode();

// Mode 03h: leaves graphics and clears the text screen. Writes nothing when
// standard output is not a terminal, so a redirected transcript stays exact.
void set_text_mode();
