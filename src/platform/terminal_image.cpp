#include "terminal_image.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int ROW_BYTES = TERMINAL_IMAGE_WIDTH / 8;
constexpr int SIXEL_BAND = 6;
static_assert(TERMINAL_IMAGE_HEIGHT % SIXEL_BAND == 0, "sixel bands must cover the picture exactly");
constexpr int KITTY_PIXELS_PER_BAND = 1024; // 4096 base64 characters
static_assert(TERMINAL_IMAGE_WIDTH * TERMINAL_IMAGE_HEIGHT % KITTY_PIXELS_PER_BAND == 0,
              "kitty chunks must cover the picture exactly");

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

bool is_white(const std::uint8_t* memory, int x, int y)
{
    return (memory[y * ROW_BYTES + x / 8] & (0x80 >> (x % 8))) != 0;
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
// a column, top pixel in the lowest bit.
void add_band_colour(BandWriter& out, const std::uint8_t* memory, int top, bool white)
{
    char run_sixel = 0;
    int run = 0;
    for (int x = 0; x < TERMINAL_IMAGE_WIDTH; ++x) {
        int bits = 0;
        for (int k = 0; k < SIXEL_BAND; ++k) {
            if (is_white(memory, x, top + k) == white) {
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

std::size_t encode_sixel_band(const std::uint8_t* memory, int band, char* out)
{
    BandWriter writer(out);
    if (band == 0) {
        // P1 = 9: square pixels; P2 = 1: we paint every pixel ourselves. The
        // raster attributes repeat the 1:1 aspect and give the size.
        writer.add("\x1bP9;1q\"1;1;");
        writer.add_number(TERMINAL_IMAGE_WIDTH);
        writer.add(';');
        writer.add_number(TERMINAL_IMAGE_HEIGHT);
        writer.add("#0;2;0;0;0#1;2;100;100;100");
    } else {
        writer.add('-');
    }
    int top = band * SIXEL_BAND;
    writer.add("#0");
    add_band_colour(writer, memory, top, false);
    writer.add("$#1");
    add_band_colour(writer, memory, top, true);
    if (band == SIXEL_BANDS - 1) {
        writer.add("\x1b\\");
    }
    return writer.size();
}

std::size_t encode_kitty_band(const std::uint8_t* memory, unsigned image_id, int band, char* out)
{
    BandWriter writer(out);
    writer.add("\x1b_G");
    if (band == 0) {
        writer.add("a=T,f=24,s=");
        writer.add_number(TERMINAL_IMAGE_WIDTH);
        writer.add(",v=");
        writer.add_number(TERMINAL_IMAGE_HEIGHT);
        writer.add(",i=");
        writer.add_number(image_id);
        writer.add(",C=1,");
    }
    writer.add(band == KITTY_BANDS - 1 ? "q=2,m=0;" : "q=2,m=1;");
    // Three bytes per pixel are exactly four base64 characters: all ones or
    // all zeros, so each pixel is "////" or "AAAA".
    int first = band * KITTY_PIXELS_PER_BAND;
    for (int i = first; i < first + KITTY_PIXELS_PER_BAND; ++i) {
        writer.add(is_white(memory, i % TERMINAL_IMAGE_WIDTH, i / TERMINAL_IMAGE_WIDTH) ? "////" : "AAAA");
    }
    writer.add("\x1b\\");
    return writer.size();
}

std::string encode_sixel(const std::uint8_t* memory)
{
    std::string out;
    char band[TERMINAL_IMAGE_BAND_BYTES];
    for (int i = 0; i < SIXEL_BANDS; ++i) {
        out.append(band, encode_sixel_band(memory, i, band));
    }
    return out;
}

std::string encode_kitty(const std::uint8_t* memory, unsigned image_id)
{
    std::string out;
    char band[TERMINAL_IMAGE_BAND_BYTES];
    for (int i = 0; i < KITTY_BANDS; ++i) {
        out.append(band, encode_kitty_band(memory, image_id, i, band));
    }
    return out;
}

bool terminal_picture_fits(int area_width, int area_height)
{
    return area_width >= TERMINAL_IMAGE_WIDTH && area_height >= TERMINAL_IMAGE_HEIGHT;
}

std::string kitty_query()
{
    return "\x1b_Gi=" + std::to_string(KITTY_QUERY_ID) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
}

std::string kitty_delete(unsigned image_id)
{
    return "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\";
}
