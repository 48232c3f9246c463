// Feeds arbitrary bytes to the depth decoder in memory, as the whole of a
// picture file. Besides crashing, the decoder fails when its refusal differs
// from what the header and trailer call for, when it touches a row beyond the
// picture's, or when a row differs from the reading rule told plainly, packet
// by packet; that holds the shortcut for rows past the end of the file to the
// rule. The plain rule is checked on the first rows and the last, for every
// picture small enough to decode that way.
#include "imagefiles/pcx.h"
#include "stereo/picture_buffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Past the end of the file every packet is a run of 63 bytes of 255; with
// more packets per picture than this the plain rule takes too long.
constexpr unsigned long CHECKED_PACKETS = 20000;
constexpr unsigned CHECKED_FIRST_ROWS = 16;

PcxRefusal expected_refusal(const std::uint8_t* data, std::size_t size)
{
    if (size < PCX_HEADER_BYTES || data[0] != 10 || data[1] != 5) {
        return PcxRefusal::not_version_5;
    }
    if (size < PCX_PALETTE_BYTES + 1 || data[size - PCX_PALETTE_BYTES - 1] != PCX_PALETTE_MARKER) {
        return PcxRefusal::no_palette;
    }
    return PcxRefusal::none;
}

// The checks are not what is being fuzzed, and coverage would slow them.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))

// Row y of the map is row, or every cell of it is 0 (row == nullptr).
NOT_FUZZED void check_row(unsigned y, const std::uint8_t* row)
{
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (depth_map[x][y] != (row != nullptr ? row[x] : 0)) {
            __builtin_trap();
        }
    }
}

NOT_FUZZED void check_plainly(const std::uint8_t* data, std::size_t size, unsigned rows, unsigned length)
{
    std::size_t at = PCX_HEADER_BYTES;
    auto next = [&] { return at < size ? data[at++] : 0xFF; };
    std::uint8_t row[SCREEN_WIDTH];
    for (unsigned y = 0; y < rows; ++y) {
        std::memset(row, 0, sizeof row);
        unsigned long i = 0;
        do {
            int c = next();
            unsigned long count = 1;
            if (c >= 0xC0) {
                count = c & 0x3F;
                c = next();
            }
            if (i < SCREEN_WIDTH) {
                std::memset(row + i, c, std::min<unsigned long>(count, SCREEN_WIDTH - i));
            }
            i += count;
        } while (i < length);
        if (y < CHECKED_FIRST_ROWS || y == rows - 1) {
            check_row(y, row);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The columns are made here rather than by allocate_depth_map, whose
    // release would switch a terminal to text mode after every input.
    for (auto& column : depth_map) {
        column = static_cast<std::uint8_t*>(std::calloc(SCREEN_HEIGHT, 1));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const PcxRefusal refusal = decode_pcx_depth(data, size);
    if (refusal != expected_refusal(data, size)) {
        __builtin_trap();
    }
    unsigned rows = 0;
    if (refusal == PcxRefusal::none) {
        const unsigned height = static_cast<std::uint16_t>(pcx_header.ymax - pcx_header.ymin + 1);
        rows = std::min<unsigned>(height, SCREEN_HEIGHT);
        const unsigned length = pcx_header.bytes_per_line;
        if (rows * (length / PCX_MAX_RUN + 1UL) <= CHECKED_PACKETS) {
            check_plainly(data, size, rows, length);
        }
    }
    // Rows are decoded from the top, so a decoder that went past the picture
    // touched the row just below it.
    if (rows < SCREEN_HEIGHT) {
        check_row(rows, nullptr);
    }
    for (auto* column : depth_map) {
        std::memset(column, 0, rows);
    }
    return 0;
}
