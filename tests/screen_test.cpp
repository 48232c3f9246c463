/*
 * Checks the drawing code by comparing whole buffers, so a stray write anywhere in the bitmap or
 * display memory fails as surely as a missing dot. The first test fills the global mono_bitmap,
 * lets show_stereogram change it and compares both it and the display with a result built by hand.
 * The second plots single pixels into a bitmap of its own and into display memory. Both tests
 * share that display memory, so neither relies on what it held before.
 */
#include "platform/video.h"
#include "screen/screen.h"
#include "stereo/picture_buffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Dots already in the bitmap before it is shown: none, all, and a pattern
// that differs from byte to byte and from row to row.
struct Dots {
    const char* name;
    std::uint8_t (*byte)(std::size_t index);
};

// The mixed pattern gives 5 for byte 0, 42 for byte 1 and 160 for byte 80, so a shifted byte or
// row can't pass unnoticed.
const Dots dot_patterns[] = {
    {"none", [](std::size_t) -> std::uint8_t { return 0x00; }},
    {"all", [](std::size_t) -> std::uint8_t { return 0xFF; }},
    {"mixed", [](std::size_t i) -> std::uint8_t { return static_cast<std::uint8_t>(i * 37 + i / 80 * 11 + 5); }},
};

TEST(Screen, ShowsTheBitmapAndAddsTheGuideSquaresToScreenAndBitmap)
{
    for (const Dots& dots : dot_patterns) {
        SCOPED_TRACE(dots.name);
        std::vector<std::uint8_t> before(BITMAP_BYTES);
        for (std::size_t i = 0; i < BITMAP_BYTES; ++i) {
            before[i] = dots.byte(i);
        }
        std::memcpy(mono_bitmap, before.data(), BITMAP_BYTES);

        show_stereogram();

        // Built from the copy, as show_stereogram has by now changed mono_bitmap itself.
        std::vector<std::uint8_t> expected = before;
        for (std::size_t row = 456; row <= 465; ++row) {
            // Columns 270 to 279 and 360 to 369 don't start and end on byte edges: the shared
            // bytes are ORed, to keep the neighbouring dots.
            expected[row * 80 + 33] |= 0x03; // columns 270, 271
            expected[row * 80 + 34] = 0xFF;
            expected[row * 80 + 45] = 0xFF;
            expected[row * 80 + 46] |= 0xC0; // columns 368, 369
        }
        for (std::size_t i = 0; i < BITMAP_BYTES; ++i) {
            ASSERT_EQ(mono_bitmap[i], expected[i]) << "bitmap byte " << i % 80 << " of row " << i / 80;
            ASSERT_EQ(display_memory()[i], expected[i]) << "screen byte " << i % 80 << " of row " << i / 80;
        }
    }
}

TEST(Pixels, EachLandsOnItsOwnBitInBitmapAndScreen)
{
    // Bitmap and display memory share one layout: 80 bytes a row, leftmost
    // pixel in the high bit. Off-screen pixels and colour 0 change nothing.
    struct Case {
        int x, y, c;
        int byte; // -1: nothing may change
        std::uint8_t mask;
    };
    // For (300, 200), 300 / 8 = 37 and 300 % 8 = 4, so the mask is 0x80 >> 4 = 0x08. Any nonzero
    // colour lights the dot, even -1. Unchecked, (640, 0) would land on byte 80, the start of row
    // 1.
    const Case cases[] = {
        {0, 0, 1, 0, 0x80},       {7, 0, 1, 0, 0x01},      {8, 0, 1, 1, 0x80},
        {0, 1, 1, 80, 0x80},      {639, 479, 1, 38399, 0x01}, {300, 200, 2, 200 * 80 + 37, 0x08},
        {300, 200, -1, 200 * 80 + 37, 0x08},
        {300, 200, 0, -1, 0},     {-1, 0, 1, -1, 0},       {640, 0, 1, -1, 0},
        {0, -1, 1, -1, 0},        {0, 480, 1, -1, 0},      {32767, 32767, 1, -1, 0},
        {-32768, 5, 1, -1, 0},
    };
    std::vector<std::uint8_t> bitmap(BITMAP_BYTES);
    const std::array<std::pair<const char*, std::uint8_t*>, 2> targets{
        {{"bitmap", bitmap.data()}, {"screen", display_memory()}}};
    // 0x5A has the bit of (300, 200) lit already: c = 0 must leave it lit.
    for (std::uint8_t fill : {0x00, 0x5A}) {
        for (const Case& test : cases) {
            for (auto [name, memory] : targets) {
                SCOPED_TRACE(::testing::Message() << name << " (" << test.x << ", " << test.y << ", " << test.c
                                                  << ") on 0x" << std::hex << int(fill));
                // Refilled for each case, or the dot of the case before would count as a stray
                // one.
                std::memset(memory, fill, BITMAP_BYTES);
                const auto x = static_cast<std::int16_t>(test.x);
                const auto y = static_cast<std::int16_t>(test.y);
                const auto c = static_cast<std::int16_t>(test.c);
                if (memory == display_memory()) {
                    plot_screen_pixel(x, y, c);
                } else {
                    set_bitmap_pixel(x, y, c, memory);
                }
                for (int i = 0; i < static_cast<int>(BITMAP_BYTES); ++i) {
                    // A byte of -1 matches no index, so the whole buffer must then still hold the
                    // fill.
                    std::uint8_t want = i == test.byte ? static_cast<std::uint8_t>(fill | test.mask) : fill;
                    ASSERT_EQ(memory[i], want) << "byte " << i;
                }
            }
        }
    }
}

} // namespace
