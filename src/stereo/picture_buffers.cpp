/*
 * Holds both pictures as process-wide state. Columns must be allocated before a cell is read or
 * written; releasing them nulls each pointer, so a second release frees nothing.
 */
#include "picture_buffers.h"

#include "platform/clock.h"
#include "platform/video.h"
#include "random_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

DepthMap depth_map = {};
MonoBitmap mono_bitmap = {};

namespace {
ColumnAllocator column_allocator = std::malloc;
}

void set_column_allocator(ColumnAllocator allocator)
{
    // Columns are released with std::free, so an installed allocator must return memory that
    // std::free accepts.
    column_allocator = allocator ? allocator : std::malloc;
}

void clear_mono_bitmap()
{
    std::memset(mono_bitmap, 0, sizeof mono_bitmap);
}

std::int16_t allocate_depth_map()
{
    // Clock values 65536 apart give the same seed.
    seed_random_source(static_cast<std::uint32_t>(current_time()) & 0xFFFFu);
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        depth_map[x] = static_cast<std::uint8_t*>(column_allocator(SCREEN_HEIGHT));
        if (depth_map[x] == nullptr) {
            set_text_mode();
            std::fputs("Memory Error!!!\n", stdout);
            std::exit(10);
        }
        std::memset(depth_map[x], 0, SCREEN_HEIGHT);
    }
    return 1;
}

void release_depth_map()
{
    set_text_mode();
    for (auto& column : depth_map) {
        std::free(column);
        column = nullptr;
    }
}

void set_bitmap_pixel(std::int16_t x, std::int16_t y, std::int16_t c, std::uint8_t* bitmap)
{
    // This check must precede the index, where a negative coordinate would become a huge unsigned
    // number.
    if (c == 0 || x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) {
        return;
    }
    // Pixel (10, 2) is byte 2 * 80 + 1 = 161, mask 0x80 >> 2 = 0x20.
    bitmap[static_cast<std::size_t>(y) * BITMAP_ROW_BYTES + static_cast<std::size_t>(x / 8)] |=
        static_cast<std::uint8_t>(0x80u >> (x % 8));
}
