// 256-colour PCX files made byte by byte, for the shapes and packets that no
// drawing program writes.
#pragma once

#include "imagefiles/pcx.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes repeat(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

// The header fields the reader uses, and the byte the 768 palette bytes of the
// trailer are filled with (0xC0 makes them empty runs, so packets that run out
// cross the trailer without a trace and reach the end of the file).
struct PcxShape {
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t ymax = 1;
    std::uint16_t row_length = 4;
    std::uint8_t palette_fill = 0;
};

// A version 5, 8-bit, one-plane header for shape, the packets as given, then
// the palette marker and the palette.
inline std::string pcx_file(const PcxShape& shape, const Bytes& packets)
{
    std::string file(PCX_HEADER_BYTES, '\0');
    auto put16 = [&file](std::size_t at, unsigned value) {
        file[at] = static_cast<char>(value & 0xFF);
        file[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    put16(4, shape.xmin);
    put16(6, shape.ymin);
    put16(8, static_cast<std::uint16_t>(shape.xmin + shape.row_length - 1));
    put16(10, shape.ymax);
    put16(12, 640);
    put16(14, 480);
    file[65] = 1;
    put16(66, shape.row_length);
    put16(68, 1);
    file.append(packets.begin(), packets.end());
    file += static_cast<char>(PCX_PALETTE_MARKER);
    file.append(PCX_PALETTE_BYTES, static_cast<char>(shape.palette_fill));
    return file;
}

