#include "terminal_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int SIXEL_BAND = 6;
constexpr long long KITTY_PIXELS_PER_BAND = 1024; // 4096 base64 characters

// Appends into a band buffer. The longest band is known, so the bound only
// guards against a mistake here; it never cuts a correct band.
class BandWriter {
public:
    explicit BandWriter(char* out) : out_(out) {}
    void add(char c)
    {
        if (size_ < TERMINAL_IMAGE_BAND_BYTES) {
            out_[size_++] = c;
        }
    }
    void add(const char* text)
    {
        for (; *text != '\0'; ++text) {
            add(*text);
        }
    }
    void add_repeated(char c, int count)
    {
        for (int i = 0; i < count; ++i) {
            add(c);
        }
    }
    void add_number(long value)
    {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%ld", value);
        add(digits);
    }
    std::size_t size() const { return size_; }

private:
    char* out_;
    std::size_t size_ = 0;
};

bool is_white(const TerminalImage& image, int x, int y)
{
    const int column = image.from_x + x / image.scale;
    const std::size_t row = static_cast<std::size_t>(image.from_y + y / image.scale);
    return (image.memory[row * image.row_bytes + static_cast<std::size_t>(column / 8)] & (0x80 >> (column % 8))) != 0;
}

void add_run(BandWriter& out, char sixel, int count)
{
    // "!n" costs at least two extra characters, so it only pays from four up.
    if (count > 3) {
        out.add('!');
        out.add_number(count);
        out.add(sixel);
    } else {
        out.add_repeated(sixel, count);
    }
}

// One colour of one band of six rows: each character holds the six pixels of
// a column, top pixel in the lowest bit. Rows below the image, in its last
// band, are painted in neither colour.
void add_band_colour(BandWriter& out, const TerminalImage& image, int top, bool white)
{
    char run_sixel = 0;
    int run = 0;
    const int rows = std::min(SIXEL_BAND, image.height - top);
    for (int x = 0; x < image.width; ++x) {
        int bits = 0;
        for (int k = 0; k < rows; ++k) {
            if (is_white(image, x, top + k) == white) {
                bits |= 1 << k;
            }
        }
        char sixel = static_cast<char>('?' + bits);
        if (run > 0 && sixel != run_sixel) {
            add_run(out, run_sixel, run);
            run = 0;
        }
        run_sixel = sixel;
        ++run;
    }
    if (run_sixel != '?') { // unpainted columns at the end need not be sent
        add_run(out, run_sixel, run);
    }
}

} // namespace

int sixel_bands(const TerminalImage& image)
{
    return (image.height + SIXEL_BAND - 1) / SIXEL_BAND;
}

int kitty_bands(const TerminalImage& image)
{
    const long long pixels = static_cast<long long>(image.width) * image.height;
    return static_cast<int>((pixels + KITTY_PIXELS_PER_BAND - 1) / KITTY_PIXELS_PER_BAND);
}

std::size_t encode_sixel_band(const TerminalImage& image, int band, char* out)
{
    BandWriter writer(out);
    if (band == 0) {
        // P1 = 9: square pixels; P2 = 1: we paint every pixel ourselves. The
        // raster attributes repeat the 1:1 aspect and give the size.
        writer.add("\x1bP9;1q\"1;1;");
        writer.add_number(image.width);
        writer.add(';');
        writer.add_number(image.height);
        writer.add("#0;2;0;0;0#1;2;100;100;100");
    } else {
        writer.add('-');
    }
    int top = band * SIXEL_BAND;
    writer.add("#0");
    add_band_colour(writer, image, top, false);
    writer.add("$#1");
    add_band_colour(writer, image, top, true);
    if (band == sixel_bands(image) - 1) {
        writer.add("\x1b\\");
    }
    return writer.size();
}

std::size_t encode_kitty_band(const TerminalImage& image, unsigned image_id, int band, char* out)
{
    BandWriter writer(out);
    writer.add("\x1b_G");
    if (band == 0) {
        writer.add("a=T,f=24,s=");
        writer.add_number(image.width);
        writer.add(",v=");
        writer.add_number(image.height);
        writer.add(",i=");
        writer.add_number(image_id);
        writer.add(",C=1,");
    }
    writer.add(band == kitty_bands(image) - 1 ? "q=2,m=0;" : "q=2,m=1;");
    // Three bytes per pixel are exactly four base64 characters: all ones or
    // all zeros, so each pixel is "////" or "AAAA".
    const long long first = band * KITTY_PIXELS_PER_BAND;
    const long long end = std::min(first + KITTY_PIXELS_PER_BAND, static_cast<long long>(image.width) * image.height);
    for (long long i = first; i < end; ++i) {
        writer.add(is_white(image, static_cast<int>(i % image.width), static_cast<int>(i / image.width)) ? "////"
                                                                                                         : "AAAA");
    }
    writer.add("\x1b\\");
    return writer.size();
}

std::string encode_sixel(const TerminalImage& image)
{
    std::string out;
    std::vector<char> band(TERMINAL_IMAGE_BAND_BYTES);
    for (int i = 0; i < sixel_bands(image); ++i) {
        out.append(band.data(), encode_sixel_band(image, i, band.data()));
    }
    return out;
}

std::string encode_kitty(const TerminalImage& image, unsigned image_id)
{
    std::string out;
    std::vector<char> band(TERMINAL_IMAGE_BAND_BYTES);
    for (int i = 0; i < kitty_bands(image); ++i) {
        out.append(band.data(), encode_kitty_band(image, image_id, i, band.data()));
    }
    return out;
}

TerminalImage terminal_image(const std::uint8_t* memory, const ShownPicture& picture, int area_width,
                             int area_height, TerminalPlace& place)
{
    TerminalImage image;
    image.memory = memory;
    image.row_bytes = picture.row_bytes;
    place = TerminalPlace{};
    if (area_width <= 0 || area_height <= 0) {
        image.width = std::min(picture.width, TERMINAL_IMAGE_MAX_WIDTH);
        image.height = picture.height;
        return image;
    }
    const PictureLayout layout = lay_out_picture(picture, area_width, area_height);
    // A picture larger than the area is cropped at scale 1; one that fits is
    // whole, at its scale. Either way the image is the part on the area.
    image.scale = layout.scale;
    place.left = std::max(0, layout.left);
    place.top = std::max(0, layout.top);
    image.from_x = std::max(0, -layout.left) / layout.scale;
    image.from_y = std::max(0, -layout.top) / layout.scale;
    const long long shown_width = static_cast<long long>(picture.width - image.from_x) * layout.scale;
    const long long shown_height = static_cast<long long>(picture.height - image.from_y) * layout.scale;
    image.width =
        static_cast<int>(std::min<long long>({shown_width, area_width - place.left, TERMINAL_IMAGE_MAX_WIDTH}));
    image.height = static_cast<int>(std::min<long long>(shown_height, area_height - place.top));
    return image;
}

std::string kitty_query()
{
    return "\x1b_Gi=" + std::to_string(KITTY_QUERY_ID) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
}

std::string kitty_delete(unsigned image_id)
{
    return "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\";
}
