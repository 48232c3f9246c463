// The pictures sent to pixel-capable terminals, read back by decoders we did
// not write: ImageMagick for sixel, coreutils base64 for the kitty payload;
// at the classic size, at sizes that fill no whole band, scaled and cropped.
#include "platform/terminal_image.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width;
    int height;
    std::size_t row_bytes;
    std::vector<std::uint8_t> bits;

    Picture(int w, int h)
        : width(w), height(h), row_bytes(static_cast<std::size_t>(w + 7) / 8),
          bits(row_bytes * static_cast<std::size_t>(h), 0)
    {
    }
    std::size_t at(int x, int y) const
    {
        return static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8);
    }
    void light(int x, int y) { bits[at(x, y)] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
    void dark(int x, int y) { bits[at(x, y)] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8))); }
    bool lit(int x, int y) const { return (bits[at(x, y)] & (0x80 >> (x % 8))) != 0; }
    ShownPicture shown() const
    {
        ShownPicture picture;
        picture.width = width;
        picture.height = height;
        picture.row_bytes = row_bytes;
        picture.guide_left = width / 2 - 50;
        picture.guide_right = width / 2 + 50;
        picture.guide_top = height * 19 / 20;
        picture.guide_bottom = std::min(height, picture.guide_top + 10);
        return picture;
    }
    TerminalImage whole() const
    {
        TerminalImage image;
        image.memory = bits.data();
        image.row_bytes = row_bytes;
        image.width = width;
        image.height = height;
        return image;
    }
};

// Random dots with the two guide squares, plus shapes that reach every corner
// of the encoding: an all-white band (long runs), an all-black band, a lone
// pixel in each corner and a white right edge (no blank tail to drop). The
// padding bits after the last column are lit: they must never show.
Picture sample_picture(int width, int height)
{
    Picture picture(width, height);
    std::mt19937 random(20240611);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (random() % 2 != 0) {
                picture.light(x, y);
            }
        }
        for (int x = width; x < static_cast<int>(picture.row_bytes) * 8; ++x) {
            picture.light(x, y);
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < 6 || (y >= height / 4 && y < height / 4 + 6)) {
                picture.dark(x, y);
            } else if (y >= height * 2 / 5 && y < height * 2 / 5 + 13) {
                picture.light(x, y);
            }
        }
    }
    picture.light(0, 0);
    picture.light(width - 1, 0);
    picture.light(0, height - 1);
    for (int y = height * 3 / 5; y < height * 2 / 3; ++y) {
        picture.light(width - 1, y);
    }
    const ShownPicture shown = picture.shown();
    for (int y = shown.guide_top; y < shown.guide_bottom; ++y) {
        for (int x = shown.guide_left; x < shown.guide_left + 10; ++x) {
            picture.light(x, y);
            picture.light(x + 90, y);
        }
    }
    return picture;
}

// Pixels that differ between what the image should show and a decoded grey
// image of its size (0 black, 255 white, anything else wrong).
template <typename Expected>
std::string compare_grey(int width, int height, Expected expected_lit, const std::vector<std::uint8_t>& grey)
{
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t value = grey[static_cast<std::size_t>(y * width + x)];
            bool ok = expected_lit(x, y) ? value == 255 : value == 0;
            if (!ok && wrong++ == 0) {
                first << " first at (" << x << ", " << y << ") value " << int(value);
            }
        }
    }
    return wrong == 0 ? std::string{} : std::to_string(wrong) + " pixels differ;" + first.str();
}

std::vector<std::uint8_t> decode_sixel(const std::string& sixel, std::string& size)
{
    TempDir dir;
    write_file(dir.file("picture.six"), sixel);
    ProcessResult decoded = run_process({"/usr/bin/convert", "sixel:" + dir.file("picture.six"), "-depth", "8",
                                         "gray:-"});
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    size = run_process({"/usr/bin/identify", "-format", "%wx%h", "sixel:" + dir.file("picture.six")}).out;
    return {decoded.out.begin(), decoded.out.end()};
}

// Each command: ESC _ G key=value,... ; payload ESC backslash. The keys of
// the first command, the payload decoded, and what was wrong with the form.
struct KittyCommands {
    std::map<std::string, std::string> first_keys;
    std::vector<std::uint8_t> rgb;
    std::string wrong;
};

KittyCommands read_kitty(const std::string& kitty)
{
    KittyCommands read;
    std::string payload;
    std::size_t at = 0;
    int commands = 0;
    bool ended = false;
    std::ostringstream wrong;
    while (at < kitty.size() && wrong.str().empty()) {
        if (ended) {
            wrong << "data after the chunk marked m=0";
        } else if (kitty.compare(at, 3, "\x1b_G") != 0) {
            wrong << "command " << commands << " does not start with APC G";
        }
        std::size_t end = kitty.find("\x1b\\", at);
        std::string body = kitty.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
        at = end == std::string::npos ? kitty.size() : end + 2;
        std::size_t semicolon = body.find(';');
        if (end == std::string::npos || semicolon == std::string::npos) {
            wrong << "command " << commands << " is not ended, or has no payload";
            break;
        }
        std::map<std::string, std::string> keys;
        std::istringstream control(body.substr(0, semicolon));
        for (std::string pair; std::getline(control, pair, ',');) {
            std::size_t equals = pair.find('=');
            keys[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
        }
        std::string chunk = body.substr(semicolon + 1);
        if (chunk.size() > 4096) {
            wrong << "chunk " << commands << " is longer than 4096";
        }
        if (keys["q"] != "2") {
            wrong << "command " << commands << " may get a reply";
        }
        ended = keys["m"] == "0";
        if (!ended && (keys["m"] != "1" || chunk.size() % 4 != 0)) {
            wrong << "only the last chunk may end a base64 quantum early, or go without m=1";
        }
        if (commands == 0) {
            read.first_keys = keys;
        } else if (keys.size() != 2) {
            wrong << "later chunks carry only m and q";
        }
        payload += chunk;
        ++commands;
    }
    if (!ended && wrong.str().empty()) {
        wrong << "no chunk marked m=0";
    }
    read.wrong = wrong.str();
    TempDir dir;
    write_file(dir.file("payload.b64"), payload);
    ProcessResult rgb = run_process({"/usr/bin/base64", "--decode", dir.file("payload.b64")});
    EXPECT_EQ(rgb.exit_status, 0) << rgb.err;
    read.rgb.assign(rgb.out.begin(), rgb.out.end());
    return read;
}

std::vector<std::uint8_t> grey_of(const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> grey(rgb.size() / 3);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        grey[i] = r == g && g == b ? r : 1; // 1 fails both colours
    }
    return grey;
}

// What a text area of area_width x area_height shows of a picture: the image
// sent, where it goes and which picture pixel each of its pixels is, written
// out for each case rather than worked out.
struct AreaCase {
    const char* name;
    int picture_width, picture_height;
    int area_width, area_height;
    int image_width, image_height;
    int left, top;
    int from_x, from_y, scale;
};

const AreaCase AREA_CASES[] = {
    {"classic, area unknown: whole at the top left", 640, 480, 0, 0, 640, 480, 0, 0, 0, 0, 1},
    {"classic, only a width known", 640, 480, 800, 0, 640, 480, 0, 0, 0, 0, 1},
    {"classic, only a height known", 640, 480, 0, 600, 640, 480, 0, 0, 0, 0, 1},
    // Narrower than the squares' span: an even crop, column 319.
    {"classic, one pixel wide", 640, 480, 1, 480, 1, 480, 0, 0, 319, 0, 1},
    {"classic, the test's xterm: centred", 640, 480, 660, 585, 640, 480, 10, 52, 0, 0, 1},
    {"classic, doubled", 640, 480, 1300, 1000, 1280, 960, 10, 20, 0, 0, 2},
    // 80 x 24 cells of 6 x 13: an even crop would show rows 84..395 and lose
    // the squares on rows 456..465; it shows rows 164..475, 10 below them.
    {"classic, cropped to 480 x 312", 640, 480, 480, 312, 480, 312, 0, 0, 80, 164, 1},
    {"other size, no whole band, odd width", 803, 601, 1000, 700, 803, 601, 98, 49, 0, 0, 1},
    {"other size, tripled", 101, 67, 400, 300, 303, 201, 48, 49, 0, 0, 3},
    {"other size, cropped", 803, 601, 500, 400, 500, 400, 0, 0, 151, 190, 1},
};

} // namespace

TEST(TerminalImage, SixelDecodesToThePicture)
{
#ifdef _WIN32
    GTEST_SKIP() << "checked with Linux programs, which cannot see the Windows test's folders; the native build "
                    "runs this test on the same encoder";
#endif
    for (const AreaCase& c : AREA_CASES) {
        SCOPED_TRACE(c.name);
        const Picture picture = sample_picture(c.picture_width, c.picture_height);
        TerminalPlace place;
        const TerminalImage image =
            terminal_image(picture.bits.data(), picture.shown(), c.area_width, c.area_height, place);
        EXPECT_EQ(place.left, c.left);
        EXPECT_EQ(place.top, c.top);
        std::string size;
        const std::vector<std::uint8_t> grey = decode_sixel(encode_sixel(image), size);
        EXPECT_EQ(size, std::to_string(c.image_width) + "x" + std::to_string(c.image_height));
        ASSERT_EQ(grey.size(), std::size_t(c.image_width) * std::size_t(c.image_height));
        const auto shows = [&](int x, int y) { return picture.lit(c.from_x + x / c.scale, c.from_y + y / c.scale); };
        EXPECT_EQ(compare_grey(c.image_width, c.image_height, shows, grey), "");
    }
}

TEST(TerminalImage, KittyChunksCarryThePictureAsRgb)
{
#ifdef _WIN32
    GTEST_SKIP() << "checked with Linux programs, which cannot see the Windows test's folders; the native build "
                    "runs this test on the same encoder";
#endif
    for (const AreaCase& c : AREA_CASES) {
        SCOPED_TRACE(c.name);
        const Picture picture = sample_picture(c.picture_width, c.picture_height);
        TerminalPlace place;
        const TerminalImage image =
            terminal_image(picture.bits.data(), picture.shown(), c.area_width, c.area_height, place);
        const KittyCommands kitty = read_kitty(encode_kitty(image, 77));
        EXPECT_EQ(kitty.wrong, "");
        auto keys = kitty.first_keys;
        EXPECT_EQ(keys["a"], "T");
        EXPECT_EQ(keys["f"], "24");
        EXPECT_EQ(keys["s"], std::to_string(c.image_width));
        EXPECT_EQ(keys["v"], std::to_string(c.image_height));
        EXPECT_EQ(keys["i"], "77");
        EXPECT_EQ(keys["C"], "1");
        EXPECT_EQ(keys.count("o"), 0u) << "uncompressed";
        ASSERT_EQ(kitty.rgb.size(), std::size_t(c.image_width) * std::size_t(c.image_height) * 3);
        const auto shows = [&](int x, int y) { return picture.lit(c.from_x + x / c.scale, c.from_y + y / c.scale); };
        EXPECT_EQ(compare_grey(c.image_width, c.image_height, shows, grey_of(kitty.rgb)), "");
    }
}

// Each band goes through one fixed buffer: the busiest bands, at the widest
// picture and the widest image, must fit with room to spare, or the writer
// would have cut them (and the decoders above would see it only for the
// sample pictures).
TEST(TerminalImage, TheBusiestBandsFitTheBuffer)
{
    Picture busiest(8192, 12);
    for (int y = 0; y < busiest.height; ++y) {
        for (int x = 0; x < busiest.width; ++x) {
            if ((x + y / 6) % 2 == 0 && (y + x) % 3 != 0) { // no two neighbouring columns alike
                busiest.light(x, y);
            }
        }
    }
    const Picture sample = sample_picture(640, 480);
    TerminalPlace place;
    const TerminalImage images[] = {
        sample.whole(),
        busiest.whole(),
        terminal_image(busiest.bits.data(), busiest.shown(), 3 * TERMINAL_IMAGE_MAX_WIDTH, 100, place),
    };
    EXPECT_EQ(images[2].width, TERMINAL_IMAGE_MAX_WIDTH) << "an image wider than the buffer is made for";
    for (const TerminalImage& image : images) {
        SCOPED_TRACE(image.width);
        std::vector<char> band(TERMINAL_IMAGE_BAND_BYTES);
        for (int i = 0; i < sixel_bands(image); ++i) {
            ASSERT_LT(encode_sixel_band(image, i, band.data()), band.size()) << "sixel band " << i;
        }
        for (int i = 0; i < kitty_bands(image); ++i) {
            ASSERT_LT(encode_kitty_band(image, 1234567890, i, band.data()), band.size()) << "kitty band " << i;
        }
    }
}
