/*
 * Checks that write_raw_bitmap saves the global mono_bitmap byte for byte, with no header. It
 * changes the name it is given from .pcx to .srd, and save reads the file back under that changed
 * name.
 */
#include "imagefiles/raw_bitmap.h"
#include "stereo/picture_buffers.h"
#include "support/subprocess.h"
#include "support/writer_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

class RawBitmap : public WriterTest {
protected:
    // Saves the bitmap for input name pic.pcx; returns the .srd file's bytes.
    std::string save()
    {
        std::string name = dir.file("pic.pcx");
        write_raw_bitmap(name);
        EXPECT_EQ(name, dir.file("pic.srd"));
        return read_file(name);
    }
};

TEST_F(RawBitmap, FileIsTheBitmapAndReplacesAnOlderFile)
{
    // Longer than the bitmap's 38400 bytes, so an old tail left in place would show.
    write_file(dir.file("pic.srd"), std::string(50000, 'x'));
    std::mt19937 random(7);
    for (auto& byte : mono_bitmap) {
        byte = static_cast<std::uint8_t>(random());
    }
    EXPECT_EQ(save(), std::string(reinterpret_cast<const char*>(mono_bitmap), BITMAP_BYTES));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

} // namespace
