#include "terminal_image.h"

namespace {

constexpr int ROW_BYTES = TERMINAL_IMAGE_WIDTH / 8;
constexpr int SIXEL_BAND = 6;
static_assert(TERMINAL_IMAGE_HEIGHT % SIXEL_BAND == 0, "sixel bands must cover the picture exactly");

bool is_white(const std::uint8_t* memory, int x, int y)
{
    return (memory[y * ROW_BYTES + x / 8] & (0x80 >> (x % 8))) != 0;
}

void append_run(std::string& out, char sixel, int count)
{
    // "!n" costs at least two extra characters, so it only pays from four up.
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// One colour of one band of six rows: each character holds the six pixels of
// a column, top pixel in the lowest bit.
void append_band_colour(std::string& out, const std::uint8_t* memory, int top, bool white)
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
            append_run(out, run_sixel, run);
            run = 0;
        }
        run_sixel = sixel;
        ++run;
    }
    if (run_sixel != '?') { // unpainted columns at the end need not be sent
        append_run(out, run_sixel, run);
    }
}

} // namespace

std::string encode_sixel(const std::uint8_t* memory)
{
    std::string out;
    out.reserve(160 * 1024);
    // P1 = 9: square pixels; P2 = 1: we paint every pixel ourselves. The
    // raster attributes repeat the 1:1 aspect and give the size.
    out += "\x1bP9;1q\"1;1;";
    out += std::to_string(TERMINAL_IMAGE_WIDTH) + ';' + std::to_string(TERMINAL_IMAGE_HEIGHT);
    out += "#0;2;0;0;0#1;2;100;100;100";
    for (int top = 0; top < TERMINAL_IMAGE_HEIGHT; top += SIXEL_BAND) {
        if (top > 0) {
            out += '-';
        }
        out += "#0";
        append_band_colour(out, memory, top, false);
        out += "$#1";
        append_band_colour(out, memory, top, true);
    }
    out += "\x1b\\";
    return out;
}

std::string encode_kitty(const std::uint8_t* memory, unsigned image_id)
{
    // Three bytes per pixel are exactly four base64 characters: all ones or
    // all zeros, so each pixel is "////" or "AAAA".
    constexpr std::size_t CHUNK = 4096;
    std::string payload;
    payload.reserve(std::size_t{TERMINAL_IMAGE_WIDTH} * TERMINAL_IMAGE_HEIGHT * 4);
    for (int y = 0; y < TERMINAL_IMAGE_HEIGHT; ++y) {
        for (int x = 0; x < TERMINAL_IMAGE_WIDTH; ++x) {
            payload += is_white(memory, x, y) ? "////" : "AAAA";
        }
    }
    std::string out;
    out.reserve(payload.size() + payload.size() / CHUNK * 16 + 128);
    for (std::size_t at = 0; at < payload.size(); at += CHUNK) {
        bool last = at + CHUNK >= payload.size();
        out += "\x1b_G";
        if (at == 0) {
            out += "a=T,f=24,s=" + std::to_string(TERMINAL_IMAGE_WIDTH) + ",v=" +
                   std::to_string(TERMINAL_IMAGE_HEIGHT) + ",i=" + std::to_string(image_id) + ",C=1,";
        }
        out += last ? "q=2,m=0;" : "q=2,m=1;";
        out.append(payload, at, CHUNK);
        out += "\x1b\\";
    }
    return out;
}
