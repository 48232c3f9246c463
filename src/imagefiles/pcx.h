// PCX files as the program reads and writes them: the 128-byte header, the
// run-length packets and the 256-colour palette trailer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr std::size_t PCX_HEADER_BYTES = 128;
inline constexpr int PCX_PALETTE_MARKER = 12;
inline constexpr std::size_t PCX_PALETTE_BYTES = 768;
inline constexpr int PCX_MAX_RUN = 63;

struct PcxHeader {
    std::uint8_t manufacturer;
    std::uint8_t version;
    std::uint8_t encoding;
    std::uint8_t bits_per_pixel;
    std::uint16_t xmin;
    std::uint16_t ymin;
    std::uint16_t xmax;
    std::uint16_t ymax;
    std::uint16_t hres;
    std::uint16_t vres;
    std::uint8_t header_palette[48];
    std::uint8_t reserved;
    std::uint8_t planes;
    std::uint16_t bytes_per_line;
    std::uint16_t palette_type;
    std::uint8_t filler[58];
};

// The one header of the process: filled by the reader, overwritten by the writer.
extern PcxHeader pcx_header;

// Fills depth_map from a version 5, 256-colour PCX picture. A file that cannot
// be opened or fails a check leaves the map as it was and is reported on
// standard error. The file is read through a buffered stream, forward except
// for one look at its trailer.
void read_pcx_depth(const std::string& name);

// What the checks found wrong with a picture; none when it was decoded.
enum class PcxRefusal { none, not_version_5, no_palette };

// The line read_pcx_depth reports for a refusal ("" for none).
const char* pcx_refusal_reason(PcxRefusal refusal);

// Checks the picture and decodes its scan lines into depth_map, reporting
// nothing: from an open stream at its start, or from a whole file in memory.
// Both give the same map and the same refusal for the same bytes.
PcxRefusal decode_pcx_depth(std::FILE* stream);
PcxRefusal decode_pcx_depth(const std::uint8_t* bytes, std::size_t size);

// Decodes one scan line of row_length bytes from stream, packet by packet, into
// out (SCREEN_WIDTH bytes, zeroed first). A run is not cut at the row length;
// decoded bytes beyond out's end are dropped. Bytes past the end of the file
// read as 255.
void decode_pcx_scan_line(std::FILE* stream, std::uint16_t row_length, std::uint8_t* out);

// Saves mono_bitmap as a 1-bit 640 x 480 PCX file, pixels complemented.
void write_mono_pcx(const std::string& name);

// Writes the packets of bitmap row r to stream.
void encode_pcx_row(std::int16_t r, std::FILE* stream);

// Saves a 1-bit picture of any size the same way: rows of (width + 7) / 8
// bytes (MSB leftmost, a set bit lit) stored in lines of that many bytes
// rounded up to an even count, as PCX readers expect, pixels complemented.
void write_mono_pcx(const std::string& name, const std::uint8_t* rows, int width, int height);
