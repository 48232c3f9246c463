#include "pcx.h"

#include "platform/byte_io.h"
#include "safe_output.h"
#include "stereo/picture_buffers.h"

#include <cstring>
#include <vector>

static_assert(sizeof(PcxHeader) == PCX_HEADER_BYTES, "PcxHeader must hold exactly the 128 header bytes");

namespace {

// Every field of the header, so nothing the reader left in it survives.
void set_mono_header()
{
    pcx_header = {};
    pcx_header.manufacturer = 10;
    pcx_header.version = 5;
    pcx_header.encoding = 1;
    pcx_header.bits_per_pixel = 1;
    pcx_header.xmin = 0;
    pcx_header.ymin = 0;
    pcx_header.xmax = SCREEN_WIDTH - 1;
    pcx_header.ymax = SCREEN_HEIGHT - 1;
    pcx_header.hres = SCREEN_WIDTH;
    pcx_header.vres = SCREEN_HEIGHT;
    // Entry 0 white, entry 1 black, the rest white: a 0 bit shows white.
    std::memset(pcx_header.header_palette, 0xFF, sizeof pcx_header.header_palette);
    std::memset(pcx_header.header_palette + 3, 0x00, 3);
    pcx_header.reserved = 0;
    pcx_header.planes = 1;
    pcx_header.bytes_per_line = BITMAP_ROW_BYTES;
    pcx_header.palette_type = 0;
    std::memset(pcx_header.filler, 0, sizeof pcx_header.filler);
}

// The header as it lies in the file: fields back to back, low byte first.
void pack_header(std::uint8_t (&bytes)[PCX_HEADER_BYTES])
{
    std::size_t at = 0;
    auto put8 = [&](std::uint8_t value) { bytes[at++] = value; };
    auto put16 = [&](std::uint16_t value) {
        bytes[at++] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[at++] = static_cast<std::uint8_t>(value >> 8);
    };
    auto put_block = [&](const std::uint8_t* block, std::size_t size) {
        std::memcpy(bytes + at, block, size);
        at += size;
    };
    const PcxHeader& h = pcx_header;
    put8(h.manufacturer);
    put8(h.version);
    put8(h.encoding);
    put8(h.bits_per_pixel);
    put16(h.xmin);
    put16(h.ymin);
    put16(h.xmax);
    put16(h.ymax);
    put16(h.hres);
    put16(h.vres);
    put_block(h.header_palette, sizeof h.header_palette);
    put8(h.reserved);
    put8(h.planes);
    put16(h.bytes_per_line);
    put16(h.palette_type);
    put_block(h.filler, sizeof h.filler);
}

} // namespace

void write_mono_pcx(const std::string& name)
{
    save_output_file(name, [](std::FILE* stream) {
        set_mono_header();
        std::uint8_t header[PCX_HEADER_BYTES];
        pack_header(header);
        if (std::fwrite(header, 1, PCX_HEADER_BYTES, stream) < PCX_HEADER_BYTES) {
            return;
        }
        for (std::int16_t r = 0; r < SCREEN_HEIGHT; ++r) {
            encode_pcx_row(r, stream);
        }
    });
}

namespace {
void encode_pcx_bytes(const std::uint8_t* b, int count, std::FILE* stream);
}

void encode_pcx_row(std::int16_t r, std::FILE* stream)
{
    encode_pcx_bytes(mono_bitmap + static_cast<std::size_t>(r) * BITMAP_ROW_BYTES, static_cast<int>(BITMAP_ROW_BYTES),
                     stream);
}

void write_mono_pcx(const std::string& name, const std::uint8_t* rows, int width, int height)
{
    save_output_file(name, [&](std::FILE* stream) {
        set_mono_header();
        const auto row_bytes = static_cast<std::size_t>(width + 7) / 8;
        const std::size_t line_bytes = row_bytes + row_bytes % 2;
        pcx_header.xmax = static_cast<std::uint16_t>(width - 1);
        pcx_header.ymax = static_cast<std::uint16_t>(height - 1);
        pcx_header.hres = static_cast<std::uint16_t>(width);
        pcx_header.vres = static_cast<std::uint16_t>(height);
        pcx_header.bytes_per_line = static_cast<std::uint16_t>(line_bytes);
        std::uint8_t header[PCX_HEADER_BYTES];
        pack_header(header);
        if (std::fwrite(header, 1, PCX_HEADER_BYTES, stream) < PCX_HEADER_BYTES) {
            return;
        }
        std::vector<std::uint8_t> line(line_bytes, 0);
        for (int r = 0; r < height; ++r) {
            std::memcpy(line.data(), rows + static_cast<std::size_t>(r) * row_bytes, row_bytes);
            encode_pcx_bytes(line.data(), static_cast<int>(line_bytes), stream);
        }
    });
}

namespace {
void encode_pcx_bytes(const std::uint8_t* b, int count, std::FILE* stream)
{
    const int last = count - 1;
    int p = 0;
    while (p <= last) {
        // n counts equal neighbouring pairs from p, so a run never takes the
        // last byte of its stretch, nor the row's last byte.
        int n = 0;
        while (n < PCX_MAX_RUN && p + n + 1 <= last && b[p + n] == b[p + n + 1]) {
            ++n;
        }
        // Stored complemented: with the header palette a 0 bit is white.
        const int v = static_cast<std::uint8_t>(~b[p]);
        // The stream is this thread's alone: no lock is taken for each byte.
        if (n >= 1) {
            write_byte_unlocked(0xC0 | n, stream);
            write_byte_unlocked(v, stream);
            p += n;
        } else {
            if (v >= 0xC0) {
                write_byte_unlocked(0xC1, stream); // a lone byte this high would read as a run
            }
            write_byte_unlocked(v, stream);
            p += 1;
        }
    }
}
} // namespace
