// The names a PNG picture's run gives its files, and the fitting of a picture
// of another size, in cases small enough to work out by hand.
#include "imagefiles/file_names.h"
#include "imagefiles/png_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Just an extension after the last folder separator is replaced: "a.b.png" loses .png alone, and
// the dot in "dir.x/photo" stays. A dot that opens the file name starts no extension, so
// "dir/.png" gains .pcx instead of becoming "dir/.pcx".
TEST(PngNames, PictureRunsUnderItsPcxName)
{
    const struct {
        const char* picture;
        const char* pcx;
    } cases[] = {
        {"photo.png", "photo.pcx"},   {"photo", "photo.pcx"},         {"a.b.png", "a.b.pcx"},
        {"dir.x/photo", "dir.x/photo.pcx"}, {".hidden", ".hidden.pcx"}, {"dir/.png", "dir/.png.pcx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pcx_name_for_picture(c.picture), c.pcx) << c.picture;
    }
}

// A .png input, in either case, gets "-stereogram" so that the result can't overwrite the picture
// read. Numbering starts at 2 and goes on while the name is taken; PHOTO-STEREOGRAM.PNG blocks
// photo-stereogram.png, since case is ignored.
TEST(PngNames, StereogramPngNeverTakesATakenName)
{
    const struct {
        const char* input;
        std::vector<std::string> taken;
        const char* png;
    } cases[] = {
        {"pic.pcx", {"pic.srd", "pic.pc$"}, "pic.png"},
        {"photo.png", {"photo.srd", "photo.pc$"}, "photo-stereogram.png"},
        {"PHOTO.PNG", {}, "PHOTO-stereogram.png"},
        {"photo.png", {"photo-stereogram.png"}, "photo-stereogram-2.png"},
        {"photo.png", {"PHOTO-STEREOGRAM.PNG", "photo-stereogram-2.png"}, "photo-stereogram-3.png"},
        {"dir.d/pic", {}, "dir.d/pic.png"},
        {"dir.d/pic.png", {}, "dir.d/pic-stereogram.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stereogram_png_name(c.input, c.taken), c.png) << c.input;
    }
}

TEST(Fitting, AreaAveragesInWholeNumbers)
{
    // A target pixel is the mean of the source it covers, weighted by overlap. Three to two: each
    // covers 1.5 pixels, so (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150. Two to three:
    // the middle one takes equal parts of 0 and 255, and 127.5 rounds up to 128.
    const struct {
        const char* what;
        std::size_t width, height;
        std::vector<std::uint8_t> source;
        std::size_t target_width, target_height;
        std::vector<std::uint8_t> target;
    } cases[] = {
        {"same size unchanged", 3, 2, {1, 2, 3, 4, 5, 6}, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"a half rounds up", 2, 1, {0, 1}, 1, 1, {1}},
        {"just under a half rounds down", 3, 1, {0, 0, 1}, 1, 1, {0}},
        {"three to two by overlap", 3, 1, {0, 90, 180}, 2, 1, {30, 150}},
        {"enlarged whole is repeated", 2, 1, {10, 200}, 4, 2, {10, 10, 200, 200, 10, 10, 200, 200}},
        {"two to three by overlap", 2, 1, {0, 255}, 3, 1, {0, 128, 255}},
        {"rows weigh by overlap too", 1, 3, {0, 90, 180}, 1, 2, {30, 150}},
        {"both ways at once", 2, 2, {0, 255, 255, 255}, 1, 1, {191}},
        {"extremes stay exact", 5, 3, std::vector<std::uint8_t>(15, 255), 7, 4, std::vector<std::uint8_t>(28, 255)},
    };
    for (const auto& c : cases) {
        // No expected pixel is 77, so one left unwritten shows up in the comparison.
        std::vector<std::uint8_t> target(c.target_width * c.target_height, 77);
        fit_grey_picture(c.source.data(), c.width, c.height, target.data(), c.target_width, c.target_height);
        EXPECT_EQ(target, c.target) << c.what;
    }
}

TEST(Luminance, WeightsAndRoundingOfPillowsGrey)
{
    // Pillow's "L" of these colours, as Image.new("RGB", ...).convert("L") gives them.
    const struct {
        // Weights of about 0.299, 0.587 and 0.114, rounded to nearest: pure green is 149.7 and
        // must give 150, where cutting off would give 149.
        std::uint8_t r, g, b, grey;
    } cases[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 0, 76},    {0, 255, 0, 150},
                 {0, 0, 255, 29},  {1, 1, 1, 1},         {10, 200, 30, 124}, {128, 128, 129, 128}};
    for (const auto& c : cases) {
        // Without the casts the stream would print these bytes as characters.
        EXPECT_EQ(luminance(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

} // namespace
