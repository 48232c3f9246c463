#include "pcx.h"

#include "platform/byte_io.h"
#include "platform/files.h"
#include "problems.h"
#include "stereo/picture_buffers.h"

#include <algorithm>
#include <cstring>

PcxHeader pcx_header = {};

// The header is read field by field; the struct only has to hold the values,
// but it should stay the record it describes.
static_assert(sizeof(PcxHeader) == PCX_HEADER_BYTES);

namespace {

std::uint16_t picture_height = 0;
std::uint16_t row_length = 0;
// Received and never looked at again: the palette's colours are not depths.
std::uint8_t palette[PCX_PALETTE_BYTES];

// The two places the decoder takes bytes from. Both give a byte that cannot be
// read as 255, which stored pictures rely on: past the end of the file every
// packet is a run of 63 bytes of 255. Once a source is exhausted it says so,
// and the rest of a row is filled at once instead of packet by packet.

// The program's way: an open stream, read forward one byte at a time.
class StreamBytes {
public:
    explicit StreamBytes(std::FILE* stream) : stream_(stream) {}

    int next()
    {
        int c = read_byte_unlocked(stream_);
        if (c == EOF) {
            // The end of a file stays the end; a read error might not.
            exhausted_ = std::feof(stream_) != 0;
            return 0xFF;
        }
        return c;
    }
    bool exhausted() const { return exhausted_; }

    std::size_t read(std::uint8_t* out, std::size_t n) { return std::fread(out, 1, n, stream_); }

    // Only a regular file has an end the trailer can be found at; a device
    // such as /dev/zero "seeks" anywhere and never ends.
    bool seek_from_end(long offset)
    {
        return stream_is_regular_file(stream_) && std::fseek(stream_, -offset, SEEK_END) == 0;
    }
    void seek_from_start(long offset)
    {
        std::fseek(stream_, offset, SEEK_SET);
        exhausted_ = false;
    }

private:
    std::FILE* stream_;
    bool exhausted_ = false;
};

// A whole file held in memory.
class MemoryBytes {
public:
    MemoryBytes(const std::uint8_t* bytes, std::size_t size) : start_(bytes), at_(bytes), end_(bytes + size) {}

    int next() { return at_ < end_ ? *at_++ : 0xFF; }
    bool exhausted() const { return at_ == end_; }

    std::size_t read(std::uint8_t* out, std::size_t n)
    {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - at_));
        if (n > 0) {
            std::memcpy(out, at_, n);
        }
        at_ += n;
        return n;
    }
    bool seek_from_end(long offset)
    {
        if (offset < 0 || static_cast<std::size_t>(offset) > static_cast<std::size_t>(end_ - start_)) {
            return false;
        }
        at_ = end_ - offset;
        return true;
    }
    void seek_from_start(long offset)
    {
        at_ = start_ + std::min(static_cast<std::size_t>(offset), static_cast<std::size_t>(end_ - start_));
    }

private:
    const std::uint8_t* start_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

std::uint16_t le16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void parse_header(const std::uint8_t* raw, PcxHeader& header)
{
    header.manufacturer = raw[0];
    header.version = raw[1];
    header.encoding = raw[2];
    header.bits_per_pixel = raw[3];
    header.xmin = le16(raw + 4);
    header.ymin = le16(raw + 6);
    header.xmax = le16(raw + 8);
    header.ymax = le16(raw + 10);
    header.hres = le16(raw + 12);
    header.vres = le16(raw + 14);
    std::memcpy(header.header_palette, raw + 16, sizeof header.header_palette);
    header.reserved = raw[64];
    header.planes = raw[65];
    header.bytes_per_line = le16(raw + 66);
    header.palette_type = le16(raw + 68);
    std::memcpy(header.filler, raw + 70, sizeof header.filler);
}

template <class Bytes>
void decode_scan_line(Bytes& in, std::uint16_t length, std::uint8_t* out)
{
    std::memset(out, 0, SCREEN_WIDTH);
    // Counts every decoded byte, also those beyond out's end, so the row
    // consumes exactly the packets its length calls for.
    unsigned long i = 0;
    do {
        if (in.exhausted()) {
            // Every packet left is a run of 63 bytes of 255, and at least
            // one is read.
            unsigned long missing = length > i ? length - i : 1;
            unsigned long count = (missing + PCX_MAX_RUN - 1) / PCX_MAX_RUN * PCX_MAX_RUN;
            if (i < static_cast<unsigned long>(SCREEN_WIDTH)) {
                std::memset(out + i, 0xFF, std::min<unsigned long>(count, SCREEN_WIDTH - i));
            }
            return;
        }
        int c = in.next();
        unsigned count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = static_cast<unsigned>(c & 0x3F);
            c = in.next();
        }
        if (i < static_cast<unsigned long>(SCREEN_WIDTH)) {
            unsigned long kept = std::min<unsigned long>(count, SCREEN_WIDTH - i);
            std::memset(out + i, c, kept);
        }
        i += count;
    } while (i < length);
}

// Decodes scan line y into rows y to last of depth_map: more than one row
// only once the file is exhausted, when every row left reads alike.
template <class Bytes>
void decode_pcx_row(std::uint16_t y, std::uint16_t last, Bytes& in)
{
    std::uint8_t row[SCREEN_WIDTH];
    decode_scan_line(in, row_length, row);
    if (y == last) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            depth_map[x][y] = row[x];
        }
    } else {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            std::memset(depth_map[x] + y, row[x], last - y + 1U);
        }
    }
}

template <class Bytes>
PcxRefusal decode_picture(Bytes& in)
{
    std::uint8_t raw[PCX_HEADER_BYTES];
    std::size_t got = in.read(raw, sizeof raw);
    std::memset(raw + got, 0, sizeof raw - got);
    parse_header(raw, pcx_header);
    if (got < sizeof raw || pcx_header.manufacturer != 10 || pcx_header.version != 5) {
        return PcxRefusal::not_version_5;
    }
    if (!in.seek_from_end(static_cast<long>(PCX_PALETTE_BYTES + 1)) || in.next() != PCX_PALETTE_MARKER ||
        in.read(palette, sizeof palette) < sizeof palette) {
        return PcxRefusal::no_palette;
    }
    in.seek_from_start(static_cast<long>(PCX_HEADER_BYTES));
    picture_height = static_cast<std::uint16_t>(pcx_header.ymax - pcx_header.ymin + 1);
    row_length = pcx_header.bytes_per_line;
    // The map has no row 480 or beyond, so a taller picture stops there.
    const std::uint16_t rows = std::min<std::uint16_t>(picture_height, SCREEN_HEIGHT);
    for (std::uint16_t y = 0; y < rows; ++y) {
        if (in.exhausted()) {
            decode_pcx_row(y, static_cast<std::uint16_t>(rows - 1), in);
            break;
        }
        decode_pcx_row(y, y, in);
    }
    return PcxRefusal::none;
}

// Taller than the map, or wider: pixels beyond 640 only where both the
// picture's window and its rows hold them (a row's padding is no picture,
// and a window wider than its rows has nothing more to give).
bool larger_than_the_map()
{
    const auto width = static_cast<std::uint16_t>(pcx_header.xmax - pcx_header.xmin + 1);
    return std::min(width, row_length) > SCREEN_WIDTH || picture_height > SCREEN_HEIGHT;
}

std::FILE* open_picture(const std::string& name)
{
    std::string why_not;
    std::FILE* stream = open_picture_file(name, why_not);
    if (stream == nullptr) {
        report_problem(name, "cannot open: " + why_not);
    }
    return stream;
}

} // namespace

const char* pcx_refusal_reason(PcxRefusal refusal)
{
    switch (refusal) {
    case PcxRefusal::not_version_5:
        return "not a version 5 PCX file";
    case PcxRefusal::no_palette:
        return "no 256-colour palette at its end";
    case PcxRefusal::none:
        break;
    }
    return "";
}

void decode_pcx_scan_line(std::FILE* stream, std::uint16_t length, std::uint8_t* out)
{
    StreamBytes in(stream);
    decode_scan_line(in, length, out);
}

PcxRefusal decode_pcx_depth(std::FILE* stream)
{
    StreamBytes in(stream);
    return decode_picture(in);
}

PcxRefusal decode_pcx_depth(const std::uint8_t* bytes, std::size_t size)
{
    MemoryBytes in(bytes, size);
    return decode_picture(in);
}

void read_pcx_depth(const std::string& name)
{
    std::FILE* stream = open_picture(name);
    if (stream == nullptr) {
        return;
    }
    PcxRefusal refusal = decode_pcx_depth(stream);
    if (refusal != PcxRefusal::none) {
        report_problem(name, pcx_refusal_reason(refusal));
    } else if (larger_than_the_map()) {
        report_notice(name, "larger than 640 x 480 pixels: only its top-left 640 x 480 is used");
    }
    std::fclose(stream);
}
