#include "picture_buffers.h"

#include "platform/clock.h"
#include "platform/video.h"
#include "random_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVELIN_ADDRESS_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVELIN_ADDRESS_CHECKS 1
#endif
#endif

DepthMap depth_map = {};
MonoBitmap mono_bitmap = {};

namespace {
ColumnAllocator column_allocator = std::malloc;

// With the standard allocator the columns are carved from one block, whose
// pages the kernel hands over in one go: taking a page fault for every 4 KiB
// of the map costs, in a virtual machine, about as much as generating the
// stereogram. Each column is still its own 480 bytes behind its own pointer.
// Builds with address checks keep a heap block per column, so that running
// off the end of a column is caught.
constexpr std::size_t COLUMN_BLOCK_BYTES = std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT;
std::uint8_t* column_block = nullptr;

std::uint8_t* take_column_block()
{
#ifndef TAVELIN_ADDRESS_CHECKS
    if (column_allocator == std::malloc) {
        void* block = mmap(nullptr, COLUMN_BLOCK_BYTES, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block != MAP_FAILED) {
            return static_cast<std::uint8_t*>(block);
        }
    }
#endif
    return nullptr; // one heap block per column
}
} // namespace

void set_column_allocator(ColumnAllocator allocator)
{
    column_allocator = allocator ? allocator : std::malloc;
}

std::int16_t allocate_depth_map()
{
    seed_random_source(static_cast<std::uint32_t>(current_time()) & 0xFFFFu);
    column_block = take_column_block();
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        depth_map[x] = column_block != nullptr
                           ? column_block + static_cast<std::size_t>(x) * SCREEN_HEIGHT
                           : static_cast<std::uint8_t*>(column_allocator(SCREEN_HEIGHT));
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
        if (column_block == nullptr) {
            std::free(column);
        }
        column = nullptr;
    }
    if (column_block != nullptr) {
        munmap(column_block, COLUMN_BLOCK_BYTES);
        column_block = nullptr;
    }
}
