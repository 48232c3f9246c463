// The two pictures of a run: the depth map read from the input and the
// one-bit stereogram that is shown and saved.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;
inline constexpr std::size_t BITMAP_ROW_BYTES = 80;
inline constexpr std::size_t BITMAP_BYTES = BITMAP_ROW_BYTES * SCREEN_HEIGHT; // 38400

// 640 column pointers, each to its own 480-byte column: cell (x, y) is
// depth_map[x][y]. 0 is the far plane.
using DepthMap = std::uint8_t* [SCREEN_WIDTH];
extern DepthMap depth_map;

// 80 bytes per row, top row first, MSB leftmost, a set bit is a lit pixel: the
// layout of VGA mode 11h memory and of the .srd file. Zero at start; a run
// never clears it.
using MonoBitmap = std::uint8_t[BITMAP_BYTES];
extern MonoBitmap mono_bitmap;

// All pixels off again, as at the start of the process: for a program that
// makes more than one stereogram in its life.
void clear_mono_bitmap();

// Seeds the run's random source from the clock, then allocates every column
// and clears it. Returns 1. When memory runs out it goes back to text mode,
// prints "Memory Error!!!" and ends the process with status 10.
std::int16_t allocate_depth_map();

// Back to text mode, then frees every column.
void release_depth_map();

// Turns pixel (x, y) on for any nonzero c; c = 0 changes nothing. Pixels
// outside the picture are ignored. Works on anything of the bitmap's layout.
void set_bitmap_pixel(std::int16_t x, std::int16_t y, std::int16_t c, std::uint8_t* bitmap);

// Seam for tests: where column buffers come from (malloc by default).
using ColumnAllocator = void* (*)(std::size_t bytes);
void set_column_allocator(ColumnAllocator allocator);
