#include "png_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// The largest single block the decoder may take for the file being decoded,
// set from its declared size before decoding: image data that unpacks to
// more than its picture needs (a decompression bomb) is stopped at that
// size instead of taking all memory.
thread_local std::size_t allocation_limit = 0;
thread_local bool allocation_refused = false;

void* limited_malloc(std::size_t bytes)
{
    if (bytes > allocation_limit) {
        allocation_refused = true;
        return nullptr;
    }
    return std::malloc(bytes);
}

void* limited_realloc(void* block, std::size_t bytes)
{
    if (bytes > allocation_limit) {
        allocation_refused = true;
        return nullptr;
    }
    return std::realloc(block, bytes);
}
} // namespace

#define STBI_MALLOC(bytes) limited_malloc(bytes)
#define STBI_REALLOC(block, bytes) limited_realloc(block, bytes)
#define STBI_FREE(block) std::free(block)
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzed files reach the decoder, which a wrong checksum would stop first.
constexpr bool CHECKSUMS_CHECKED = false;
#else
constexpr bool CHECKSUMS_CHECKED = true;
#endif

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t chunk_crc(const std::uint8_t* type_and_data, std::size_t length)
{
    return stbiw__crc32(const_cast<std::uint8_t*>(type_and_data), static_cast<int>(length));
}

// A chunk's type as it can be shown: four letters, or nothing.
std::string chunk_name(const std::uint8_t* type)
{
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return "a";
        }
    }
    return "its " + std::string(reinterpret_cast<const char*>(type), 4);
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// Walks the chunks up to IEND, checking that each lies whole in the file and
// that its checksum holds, which the decoder does not check.
std::string check_chunks(const std::uint8_t* bytes, std::size_t size, Header& header)
{
    std::size_t at = sizeof SIGNATURE;
    bool first = true;
    for (;;) {
        if (size - at < 12) {
            return "the PNG file is cut short";
        }
        const std::uint32_t length = be32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        if (length > 0x7FFFFFFFu) {
            return "damaged PNG file: a chunk length is out of range";
        }
        if (length > size - at - 12) {
            return "the PNG file is cut short";
        }
        if (CHECKSUMS_CHECKED && chunk_crc(type, length + 4U) != be32(type + 4 + length)) {
            return "damaged PNG file: " + chunk_name(type) + " chunk fails its checksum";
        }
        const std::uint8_t* data = type + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
                return "damaged PNG file: it does not begin with its header chunk";
            }
            header.width = be32(data);
            header.height = be32(data + 4);
            header.bit_depth = data[8];
            header.colour_type = data[9];
            first = false;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return "";
        }
        at += 12U + length;
    }
}

std::uint8_t from_16_bits(std::uint16_t value)
{
    return static_cast<std::uint8_t>((value * 255U + 32767U) / 65535U);
}

std::string decoder_failure(const char* reason)
{
    if (allocation_refused) {
        return "refused: its image data unpacks to more than its picture needs";
    }
    std::string why = reason != nullptr ? reason : "unknown";
    // The decoder names an unknown chunk by its four bytes, which may be any.
    for (char& c : why) {
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    if (why == "outofmem") {
        return "not enough memory to read this PNG file";
    }
    return "damaged PNG file (" + why + ")";
}
} // namespace

std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint8_t>((r * 19595U + g * 38470U + b * 7471U + 0x8000U) >> 16);
}

void fit_grey_picture(const std::uint8_t* source, std::size_t width, std::size_t height, std::uint8_t* target,
                      std::size_t target_width, std::size_t target_height)
{
    if (width == target_width && height == target_height) {
        // Each target pixel is exactly its one source pixel.
        std::memcpy(target, source, width * height);
        return;
    }
    // On a common scale, source column i spans [i * target_width,
    // (i + 1) * target_width) and target column x spans [x * width,
    // (x + 1) * width); a pixel's weight is the length of the overlap. The
    // weights of a target pixel add up to width * height.
    struct Span {
        std::size_t first;
        std::vector<std::uint64_t> weights;
    };
    auto spans_of = [](std::size_t from, std::size_t to) {
        std::vector<Span> spans(to);
        for (std::size_t t = 0; t < to; ++t) {
            const std::uint64_t begin = std::uint64_t{t} * from;
            const std::uint64_t end = begin + from;
            Span& span = spans[t];
            span.first = static_cast<std::size_t>(begin / to);
            for (std::uint64_t s = span.first; s * to < end; ++s) {
                span.weights.push_back(std::min(end, (s + 1) * to) - std::max(begin, s * to));
            }
        }
        return spans;
    };
    const std::vector<Span> columns = spans_of(width, target_width);
    const std::vector<Span> rows = spans_of(height, target_height);
    const std::uint64_t total = std::uint64_t{width} * height;

    // Each source row's column sums, kept for the next target row, which
    // shares at most its first source row with this one.
    std::vector<std::uint64_t> row_sums(target_width);
    std::size_t summed_row = static_cast<std::size_t>(-1);
    std::vector<std::uint64_t> sums(target_width);
    for (std::size_t y = 0; y < target_height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const Span& span = rows[y];
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const std::size_t sy = span.first + k;
            if (sy != summed_row) {
                const std::uint8_t* line = source + sy * width;
                for (std::size_t x = 0; x < target_width; ++x) {
                    std::uint64_t sum = 0;
                    const Span& column = columns[x];
                    for (std::size_t j = 0; j < column.weights.size(); ++j) {
                        sum += line[column.first + j] * column.weights[j];
                    }
                    row_sums[x] = sum;
                }
                summed_row = sy;
            }
            for (std::size_t x = 0; x < target_width; ++x) {
                sums[x] += row_sums[x] * span.weights[k];
            }
        }
        for (std::size_t x = 0; x < target_width; ++x) {
            target[y * target_width + x] = static_cast<std::uint8_t>((sums[x] + total / 2) / total);
        }
    }
}

bool has_png_signature(const std::uint8_t* bytes, std::size_t size)
{
    return size >= sizeof SIGNATURE && std::memcmp(bytes, SIGNATURE, sizeof SIGNATURE) == 0;
}

std::string decode_png_depths(const std::uint8_t* bytes, std::size_t size, GreyPicture& picture)
{
    if (!has_png_signature(bytes, size)) {
        return "not a PNG file";
    }
    if (size > PNG_MAX_FILE_BYTES) {
        return "refused: the file is larger than " + std::to_string(PNG_MAX_FILE_BYTES >> 20) + " MiB";
    }
    Header header;
    std::string problem = check_chunks(bytes, size, header);
    if (!problem.empty()) {
        return problem;
    }
    if (header.width == 0 || header.height == 0) {
        return "damaged PNG file: its picture has no pixels";
    }
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (pixels > PNG_MAX_PIXELS || header.width > (1U << 16) || header.height > (1U << 16)) {
        return "refused: " + std::to_string(header.width) + " x " + std::to_string(header.height) +
               " pixels, more than the " + std::to_string(PNG_MAX_PIXELS) +
               " pixels (at most 65536 a side) this program reads";
    }
    // The decoder's largest block: the file's image data gathered, in a
    // block that doubles as chunks come (so up to twice the file's size for
    // image data in many chunks), or the data unpacked (up to four 16-bit
    // channels and a filter byte a row), which also holds the picture it
    // decodes to.
    const std::uint64_t unpacked = (std::uint64_t{header.width} * 4 * 16 / 8 + 1) * header.height;
    allocation_limit = static_cast<std::size_t>(std::max<std::uint64_t>(std::uint64_t{size} * 2, unpacked) + 4096);
    allocation_refused = false;

    int width = 0;
    int height = 0;
    int channels = 0;
    const int length = static_cast<int>(size);
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0 ||
        static_cast<std::uint32_t>(width) != header.width || static_cast<std::uint32_t>(height) != header.height) {
        return decoder_failure(stbi_failure_reason());
    }
    // Grey and alpha taken as colour would give the same depths, in three
    // times the memory.
    const bool grey = header.colour_type == 0 || header.colour_type == 4;
    const int wanted = grey ? 1 : 3;
    picture.width = header.width;
    picture.height = header.height;
    if (header.bit_depth == 16) {
        stbi_us* samples = stbi_load_16_from_memory(bytes, length, &width, &height, &channels, wanted);
        if (samples == nullptr) {
            return decoder_failure(stbi_failure_reason());
        }
        picture.pixels.resize(static_cast<std::size_t>(pixels));
        for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
            const stbi_us* s = samples + p * static_cast<std::size_t>(wanted);
            picture.pixels[p] = grey ? from_16_bits(s[0])
                                     : luminance(from_16_bits(s[0]), from_16_bits(s[1]), from_16_bits(s[2]));
        }
        stbi_image_free(samples);
    } else {
        stbi_uc* samples = stbi_load_from_memory(bytes, length, &width, &height, &channels, wanted);
        if (samples == nullptr) {
            return decoder_failure(stbi_failure_reason());
        }
        if (grey) {
            picture.pixels.assign(samples, samples + pixels); // not filled with zeros first
        } else {
            picture.pixels.resize(static_cast<std::size_t>(pixels));
            for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
                const stbi_uc* s = samples + p * 3;
                picture.pixels[p] = luminance(s[0], s[1], s[2]);
            }
        }
        stbi_image_free(samples);
    }
    allocation_limit = 0;
    return "";
}

namespace {
// A grey PNG file of raw rows, each after its filter byte.
std::vector<std::uint8_t> grey_png_file(const std::vector<std::uint8_t>& raw, std::size_t width, std::size_t height,
                                        std::uint8_t bits);
} // namespace

std::vector<std::uint8_t> encode_grey_png(const std::uint8_t* rows, std::size_t width, std::size_t height)
{
    std::vector<std::uint8_t> raw;
    raw.reserve((width + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows + y * width, rows + (y + 1) * width);
    }
    return grey_png_file(raw, width, height, 8);
}

std::vector<std::uint8_t> encode_mono_png(const std::uint8_t* rows, std::size_t width, std::size_t height)
{
    const std::size_t row_bytes = (width + 7) / 8;
    // Each row after its filter byte, 0: none.
    std::vector<std::uint8_t> raw;
    raw.reserve((row_bytes + 1) * height);
    const std::uint8_t last_mask = static_cast<std::uint8_t>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8));
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows + y * row_bytes, rows + (y + 1) * row_bytes);
        raw.back() &= last_mask;
    }
    return grey_png_file(raw, width, height, 1);
}

namespace {
std::vector<std::uint8_t> grey_png_file(const std::vector<std::uint8_t>& raw, std::size_t width, std::size_t height,
                                        std::uint8_t bits)
{
    int packed_length = 0;
    // stb takes the data as not const; it only reads it. Its fastest
    // setting: random dots find few matches however long it looks, so a 4K
    // stereogram comes out within bytes of the same size, an oversampled one
    // 0.5 % larger, in an eighth to a fifth less time.
    constexpr int FASTEST = 5;
    unsigned char* packed = stbi_zlib_compress(const_cast<std::uint8_t*>(raw.data()), static_cast<int>(raw.size()),
                                               &packed_length, FASTEST);

    std::vector<std::uint8_t> out(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    auto chunk = [&out](const char* type, const std::uint8_t* data, std::size_t length) {
        put32(out, static_cast<std::uint32_t>(length));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data, data + length);
        put32(out, chunk_crc(out.data() + start, length + 4));
    };
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // Grey, deflate, adaptive filtering, not interlaced.
    header.insert(header.end(), {bits, 0, 0, 0, 0});
    chunk("IHDR", header.data(), header.size());
    chunk("IDAT", packed, static_cast<std::size_t>(packed_length));
    chunk("IEND", nullptr, 0);
    STBIW_FREE(packed);
    return out;
}
} // namespace
