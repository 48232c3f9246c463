// The pictures sent to pixel-capable terminals, read back by decoders we did
// not write: ImageMagick for sixel, coreutils base64 for the kitty payload.
#include "platform/terminal_image.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int W = TERMINAL_IMAGE_WIDTH;
constexpr int H = TERMINAL_IMAGE_HEIGHT;
using Memory = std::array<std::uint8_t, W / 8 * H>;

void light(Memory& memory, int x, int y)
{
    memory[static_cast<std::size_t>(y * (W / 8) + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

bool lit(const Memory& memory, int x, int y)
{
    return (memory[static_cast<std::size_t>(y * (W / 8) + x / 8)] & (0x80 >> (x % 8))) != 0;
}

// Random dots with the two guide squares, plus shapes that reach every corner
// of the encoding: an all-white band (long runs), an all-black band, a lone
// pixel in each corner and a white right edge (no blank tail to drop).
Memory sample_picture()
{
    Memory memory{};
    std::mt19937 random(20240611);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (random() % 2 != 0) {
                light(memory, x, y);
            }
        }
    }
    for (int y = 120; y < 126; ++y) {
        for (int x = 0; x < W; ++x) {
            memory[static_cast<std::size_t>(y * (W / 8) + x / 8)] = 0;
        }
    }
    for (int y = 200; y < 213; ++y) {
        for (int x = 0; x < W; ++x) {
            light(memory, x, y);
        }
    }
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < W; ++x) {
            memory[static_cast<std::size_t>(y * (W / 8) + x / 8)] = 0;
        }
    }
    light(memory, 0, 0);
    light(memory, W - 1, 0);
    light(memory, 0, H - 1);
    for (int y = 300; y < 320; ++y) {
        light(memory, W - 1, y);
    }
    for (int y = 456; y < 466; ++y) {
        for (int x = 270; x < 280; ++x) {
            light(memory, x, y);
            light(memory, x + 90, y);
        }
    }
    return memory;
}

// Pixels that differ between the picture and a decoded grey image (0 black,
// anything else counts as the lit colour only at full white).
std::string compare_grey(const Memory& memory, const std::vector<std::uint8_t>& grey)
{
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            std::uint8_t value = grey[static_cast<std::size_t>(y * W + x)];
            bool ok = lit(memory, x, y) ? value == 255 : value == 0;
            if (!ok && wrong++ == 0) {
                first << " first at (" << x << ", " << y << ") value " << int(value);
            }
        }
    }
    return wrong == 0 ? std::string{} : std::to_string(wrong) + " pixels differ;" + first.str();
}

} // namespace

TEST(TerminalImage, SixelDecodesToTheBitmap)
{
#ifdef _WIN32
    GTEST_SKIP() << "checked with Linux programs, which cannot see the Windows test's folders; the native build "
                    "runs this test on the same encoder";
#endif
    Memory memory = sample_picture();
    std::string sixel = encode_sixel(memory.data());
    TempDir dir;
    write_file(dir.file("picture.six"), sixel);
    ProcessResult decoded = run_process({"/usr/bin/convert", "sixel:" + dir.file("picture.six"), "-depth", "8",
                                         "gray:-"});
    ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
    ProcessResult size = run_process({"/usr/bin/identify", "-format", "%wx%h", "sixel:" + dir.file("picture.six")});
    EXPECT_EQ(size.out, "640x480");
    ASSERT_EQ(decoded.out.size(), std::size_t{W} * H);
    std::vector<std::uint8_t> grey(decoded.out.begin(), decoded.out.end());
    EXPECT_EQ(compare_grey(memory, grey), "");
}

TEST(TerminalImage, KittyChunksCarryTheBitmapAsRgb)
{
#ifdef _WIN32
    GTEST_SKIP() << "checked with Linux programs, which cannot see the Windows test's folders; the native build "
                    "runs this test on the same encoder";
#endif
    Memory memory = sample_picture();
    std::string kitty = encode_kitty(memory.data(), 77);

    // Each command: ESC _ G key=value,... ; payload ESC backslash.
    std::string payload;
    std::map<std::string, std::string> first_keys;
    std::size_t at = 0;
    int commands = 0;
    bool ended = false;
    while (at < kitty.size()) {
        ASSERT_FALSE(ended) << "data after the chunk marked m=0";
        ASSERT_EQ(kitty.compare(at, 3, "\x1b_G"), 0) << "command " << commands << " does not start with APC G";
        std::size_t end = kitty.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos);
        std::string body = kitty.substr(at + 3, end - at - 3);
        at = end + 2;
        std::size_t semicolon = body.find(';');
        ASSERT_NE(semicolon, std::string::npos);
        std::map<std::string, std::string> keys;
        std::istringstream control(body.substr(0, semicolon));
        for (std::string pair; std::getline(control, pair, ',');) {
            std::size_t equals = pair.find('=');
            ASSERT_NE(equals, std::string::npos) << pair;
            keys[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        std::string chunk = body.substr(semicolon + 1);
        ASSERT_LE(chunk.size(), 4096u);
        EXPECT_EQ(keys["q"], "2") << "command " << commands << " may get a reply";
        ended = keys["m"] == "0";
        if (!ended) {
            ASSERT_EQ(keys["m"], "1");
            ASSERT_EQ(chunk.size() % 4, 0u) << "only the last chunk may end a base64 quantum early";
        }
        if (commands == 0) {
            first_keys = keys;
        } else {
            EXPECT_EQ(keys.size(), 2u) << "later chunks carry only m and q";
        }
        payload += chunk;
        ++commands;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(first_keys["a"], "T");
    EXPECT_EQ(first_keys["f"], "24");
    EXPECT_EQ(first_keys["s"], "640");
    EXPECT_EQ(first_keys["v"], "480");
    EXPECT_EQ(first_keys["i"], "77");
    EXPECT_EQ(first_keys["C"], "1");
    EXPECT_EQ(first_keys.count("o"), 0u) << "uncompressed";

    TempDir dir;
    write_file(dir.file("payload.b64"), payload);
    ProcessResult rgb = run_process({"/usr/bin/base64", "--decode", dir.file("payload.b64")});
    ASSERT_EQ(rgb.exit_status, 0) << rgb.err;
    ASSERT_EQ(rgb.out.size(), std::size_t{W} * H * 3);
    std::vector<std::uint8_t> grey(std::size_t{W} * H);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        auto r = static_cast<std::uint8_t>(rgb.out[3 * i]);
        auto g = static_cast<std::uint8_t>(rgb.out[3 * i + 1]);
        auto b = static_cast<std::uint8_t>(rgb.out[3 * i + 2]);
        grey[i] = r == g && g == b ? r : 1; // 1 fails both colours
    }
    EXPECT_EQ(compare_grey(memory, grey), "");
}

// Each band goes through one fixed buffer: the busiest bands must fit with
// room to spare, or the writer would have cut them (and the decoders above
// would see it only for the sample picture).
TEST(TerminalImage, TheBusiestBandsFitTheBuffer)
{
    Memory busiest{};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if ((x + y / 6) % 2 == 0 && (y + x) % 3 != 0) { // no two neighbouring columns alike
                light(busiest, x, y);
            }
        }
    }
    for (const Memory& memory : {sample_picture(), busiest}) {
        char band[TERMINAL_IMAGE_BAND_BYTES];
        for (int i = 0; i < SIXEL_BANDS; ++i) {
            ASSERT_LT(encode_sixel_band(memory.data(), i, band), sizeof band) << "sixel band " << i;
        }
        for (int i = 0; i < KITTY_BANDS; ++i) {
            ASSERT_LT(encode_kitty_band(memory.data(), 1234567890, i, band), sizeof band) << "kitty band " << i;
        }
    }
}

// The picture is drawn one terminal pixel per picture pixel: a text area of
// 640 x 480 pixels or more holds it, one pixel less in either way does not.
TEST(TerminalImage, FitsATextAreaOfAtLeast640By480)
{
    struct Case {
        int width, height;
        bool fits;
    };
    for (const Case& c : {Case{640, 480, true}, Case{639, 480, false}, Case{640, 479, false}, Case{641, 481, true},
                          Case{484, 316, false}, Case{3840, 2160, true}, Case{0, 0, false}}) {
        EXPECT_EQ(terminal_picture_fits(c.width, c.height), c.fits) << c.width << " x " << c.height;
    }
}
