#include "pcx.h"

#include "problems.h"
#include "stereo/picture_buffers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PcxHeader pcx_header = {};

// The header is read field by field; the struct only has to hold the values,
// but it should stay the record it describes.
static_assert(sizeof(PcxHeader) == PCX_HEADER_BYTES);

namespace {

std::uint16_t picture_height = 0;
std::uint16_t row_length = 0;
// Received and never looked at again: the palette's colours are not depths.
std::uint8_t palette[PCX_PALETTE_BYTES];

// Stored pictures rely on this: a byte that cannot be read counts as 255, so
// past the end of the file every packet is a run of 63 bytes of 255.
inline int read_byte(std::FILE* stream)
{
    int c = getc_unlocked(stream);
    return c == EOF ? 0xFF : c;
}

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

// Opens name for reading without ever blocking in the open itself (a FIFO
// with no writer would), and refuses a folder, which Linux lets us "open".
std::FILE* open_picture(const std::string& name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report_problem(name, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        report_problem(name, std::string("cannot open: ") + std::strerror(EISDIR));
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        int error = errno;
        ::close(fd);
        report_problem(name, std::string("cannot open: ") + std::strerror(error));
    }
    return stream;
}

// Only a regular file has an end the trailer can be found at; a device such
// as /dev/zero "seeks" anywhere and never ends.
bool has_an_end(std::FILE* stream)
{
    struct stat info {};
    return ::fstat(::fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void decode_pcx_scan_line(std::FILE* stream, std::uint16_t length, std::uint8_t* out)
{
    std::memset(out, 0, SCREEN_WIDTH);
    // Counts every decoded byte, also those beyond out's end, so the row
    // consumes exactly the packets its length calls for.
    unsigned long i = 0;
    do {
        int c = read_byte(stream);
        unsigned count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = static_cast<unsigned>(c & 0x3F);
            c = read_byte(stream);
        }
        if (i < static_cast<unsigned long>(SCREEN_WIDTH)) {
            unsigned long kept = std::min<unsigned long>(count, SCREEN_WIDTH - i);
            std::memset(out + i, c, kept);
        }
        i += count;
    } while (i < length);
}

void decode_pcx_row(std::uint16_t y, std::FILE* stream)
{
    std::uint8_t row[SCREEN_WIDTH];
    decode_pcx_scan_line(stream, row_length, row);
    if (y >= SCREEN_HEIGHT) {
        return;
    }
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        depth_map[x][y] = row[x];
    }
}

void read_pcx_depth(const std::string& name)
{
    std::FILE* stream = open_picture(name);
    if (stream == nullptr) {
        return;
    }
    std::uint8_t raw[PCX_HEADER_BYTES];
    std::size_t got = std::fread(raw, 1, sizeof raw, stream);
    std::memset(raw + got, 0, sizeof raw - got);
    parse_header(raw, pcx_header);
    if (got < sizeof raw || pcx_header.manufacturer != 10 || pcx_header.version != 5) {
        report_problem(name, "not a version 5 PCX file");
    } else if (!has_an_end(stream) ||
               std::fseek(stream, -static_cast<long>(PCX_PALETTE_BYTES + 1), SEEK_END) != 0 ||
               std::getc(stream) != PCX_PALETTE_MARKER ||
               std::fread(palette, 1, sizeof palette, stream) < sizeof palette) {
        report_problem(name, "no 256-colour palette at its end");
    } else {
        std::fseek(stream, static_cast<long>(PCX_HEADER_BYTES), SEEK_SET);
        picture_height = static_cast<std::uint16_t>(pcx_header.ymax - pcx_header.ymin + 1);
        row_length = pcx_header.bytes_per_line;
        // The map has no row 480 or beyond, so a taller picture stops there.
        const std::uint16_t rows = std::min<std::uint16_t>(picture_height, SCREEN_HEIGHT);
        for (std::uint16_t y = 0; y < rows; ++y) {
            decode_pcx_row(y, stream);
        }
    }
    std::fclose(stream);
}
