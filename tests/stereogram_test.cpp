#include "stereo/picture_buffers.h"
#include "stereo/stereogram.h"

#include <gtest/gtest.h>

TEST(StereoSeparation, MatchesTheTableAtEveryBoundary)
{
    // Each band of the separation table, by its first and last depth byte.
    struct Band {
        int first, last, separation;
    };
    const Band bands[] = {
        {0, 8, 90},      {9, 25, 89},     {26, 41, 88},    {42, 57, 87},    {58, 72, 86},
        {73, 88, 85},    {89, 103, 84},   {104, 117, 83},  {118, 132, 82},  {133, 146, 81},
        {147, 159, 80},  {160, 173, 79},  {174, 186, 78},  {187, 199, 77},  {200, 212, 76},
        {213, 224, 75},  {225, 237, 74},  {238, 249, 73},  {250, 255, 72},
    };
    for (const Band& band : bands) {
        for (int d = band.first; d <= band.last; ++d) {
            EXPECT_EQ(stereo_separation(static_cast<std::uint8_t>(d)), band.separation) << "depth " << d;
        }
    }
}
